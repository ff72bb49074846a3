/*
 * Builds, lays out and paints the export page and connects its rows, save buttons and root note
 * stepper to the model. The save buttons call save() on row 0 of their side. The root note travels
 * both ways: typed text becomes a number through rootNoteFromText() and goes to the model, while
 * model callbacks and replaced states are shown in the stepper. The destructor withdraws the
 * callbacks, the listener and the animator task, since these refer to the page.
 */
#include "gui/sequencer/KVExportPanel.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVLayout.h"

#include "shared/KVColours.h"
#include "shared/KVFileUri.h"
#include "shared/KVGlobal.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
using KVLayout::percent;

// The page's proportions, in percent of its width (W) or height (H) unless said otherwise.
namespace Share
{
    constexpr float closeLeft = 85.0f;     // W: presses right of this and above closeBottom close the page
    constexpr float closeBottom = 20.0f;   // H
    constexpr float marginX = 5.0f;        // W
    constexpr float marginY = 5.0f;        // H
    constexpr float columnInset = 11.0f;   // W: each column's rows inside it
    constexpr float column = 50.0f;        // of the width inside the margins
    // Eight rows, the gap and both vertical margins fill the height exactly: 8 * 10.5 + 6 + 2 * 5
    // = 100. If one share grows, resized() runs out of height and squeezes the lowest rows first.
    constexpr float row = 10.5f;           // H
    constexpr float rowGap = 6.0f;         // H: between the track rows and the loop's row
    constexpr float rootNote = 9.5f;       // W
    constexpr float rootNoteInset = 11.0f; // of the row's height
    constexpr float rootNoteTitle = 8.0f;  // H: the title above the stepper
    constexpr float divider = 90.0f;       // H: the line between the columns
    constexpr float titleShift = 3.8f;     // W: the column titles left of their rows
} // namespace Share
} // namespace

KVExportPanel::KVExportPanel (KVEditorModel& m)
    : KVOverlayPage (KVColours::controlDark, KVColours::controlMid), model (m),
      lastSaveFolder (m.getExportedLoopsFolder()),
      performFileDrag (
          [] (const juce::StringArray& files, juce::Component* source)
          {
              // JUCE's X11 drag offers an entry that already reads as a URI unchanged, but prefixes
              // a path with a bare "file://" and ends no line: the whole encoded list goes as one.
              return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ KVFileUri::uriList (files) }, false,
                                                                                 source);
          })
{
    // addAndMakeVisible does not take ownership, so the returned pointer must be kept in a member
    // for as long as the page shows the button.
    const auto makeSave = [this] (const juce::String& text)
    {
        auto b = std::make_unique<KVTextButton> (juce::Colours::transparentBlack);
        b->setButtonText (text);
        b->setTriggeredOnMouseDown (false);
        b->setShapeStyle ({ .shape = true, .marginX = 71.0f, .marginY = 11.0f });
        b->setTextStyle ({ .fontSize = 25.0f, .textColour = KVColours::textWhite });
        addAndMakeVisible (*b);
        return b;
    };
    saveAudio = makeSave ("Export as audio file..");
    saveAudio->setEnabled (false);
    saveMidi = makeSave ("Export as MIDI file..");

    // The rows receive the page while it is still being built: both save buttons exist by now, but
    // rootNote is still null, so a row's constructor must not touch the stepper.
    for (uint8_t i = 0; i < 7; ++i)
    {
        audioRows[i] = std::make_unique<AudioExportButton> (i, *this);
        addAndMakeVisible (*audioRows[i]);
        midiRows[i] = std::make_unique<MidiExportButton> (i, *this);
        addAndMakeVisible (*midiRows[i]);
    }

    saveAudio->onClick = [this] { audioRows[0]->save(); };
    saveMidi->onClick = [this] { midiRows[0]->save(); };

    rootNote = std::make_unique<KVStepper> (model, juce::Range<int> (0, 127), false, true, false, false, 4,
                                            "CDEFGABcdefgab#-012345678");
    rootNote->setStyle ({ .backgroundColour = KVColours::controlDark });
    rootNote->textFromValue = noteName;
    // A text that names no note keeps the note shown.
    rootNote->valueFromText = [this] (const juce::String& text)
    { return rootNoteFromText (text).value_or (rootNote->getValue()); };
    rootNote->onValueChange = [this] (int v) { model.setExportRootNote ((uint8_t)v); };
    rootNote->setValue (model.getExportRootNote());
    addAndMakeVisible (*rootNote);

    // Both callbacks capture the page, so the destructor has to replace them with empty ones.
    model.setExportCallbacks (
        [this] (uint8_t note)
        {
            rootNote->setValue (note);
            rootNote->repaint();
        },
        [this] { resetAudioRows(); });
    model.addListener (static_cast<KVStateListener*> (this));
}

KVExportPanel::~KVExportPanel()
{
    // Destruction brings no visibilityChanged() to this class, so a page destroyed while open
    // reports its closing here.
    model.setExportPageOpen (false);
    model.setExportCallbacks ({}, {});
    model.removeListener (static_cast<KVStateListener*> (this));
    animator->removeTask (this);
}

void KVExportPanel::visibilityChanged()
{
    // Its first export's memory is readied while the page shows, and given back when it goes.
    model.setExportPageOpen (isVisible());
}

void KVExportPanel::stateReplaced()
{
    // A preset or host state brings its own root note, which the stepper shows without writing it.
    rootNote->setValue (model.getExportRootNote());
}

void KVExportPanel::resetAudioRows()
{
    // Without this a later tick of the progress task could fill a bar again after it was cleared.
    animator->removeTask (this);
    for (auto& row : audioRows)
    {
        row->progress = 0.0f;
        row->setState (juce::Button::buttonNormal);
    }
    repaint();
}

//==============================================================================
juce::String KVExportPanel::noteName (int note)
{
    // The last argument makes 60 read as C3, so 0 is "C-2" and 127 is "G8". rootNoteFromText()
    // uses the same octave numbering and turns these names back into the same notes; change both
    // together.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

// Splits the text at the first digit or minus sign: the part before it is the name, the rest the
// octave. "c3" gives 3 * 12 + 24 + 0 = 60, and "F#-2" gives -24 + 24 + 6 = 6.
std::optional<int> KVExportPanel::rootNoteFromText (const juce::String& text)
{
    const auto isNumberStart = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isDigit (c) || c == '-'; };
    const auto hasDigit = [] (const juce::String& s) { return s.containsAnyOf ("0123456789"); };

    int i = 0;
    while (i < text.length() && !isNumberStart (text[i]))
        ++i;

    // Text that starts with a digit or minus sign is a plain note number, but a lone "-" has no
    // digit and gives nothing. Empty text goes on and fails the name check below.
    if (i == 0 && text.isNotEmpty())
        return hasDigit (text) ? std::optional<int> (text.getIntValue()) : std::nullopt;

    // The base for a name without an octave, equal to octave 1 in the formula below: 1 * 12 + 24.
    auto base = 36;
    if (i < text.length())
    {
        const auto octave = text.substring (i);
        if (!hasDigit (octave))
            return std::nullopt;
        base = octave.getIntValue() * 12 + 24;
    }

    const auto name = text.substring (0, i).trim();
    const auto pitchClass = KVGlobal::getPitchClass (name);
    if (name.isEmpty() || pitchClass < 0)
        return std::nullopt;
    return base + pitchClass;
}

juce::String KVExportPanel::fileName (KVEditorModel::ExportKind kind, juce::Time when)
{
    static constexpr const char* patterns[] = { " Loop (%Y.%m.%d-%H.%M.%S).wav", " Sequence (%Y.%m.%d-%H.%M.%S).mid",
                                                " Pattern (%Y.%m.%d-%H.%M.%S).mid" };
    // The kind is used as an index, so the patterns must stay in the order of ExportKind's values.
    // The time is written with dots because a colon is not allowed in Windows file names.
    return "Tavorin" + when.formatted (patterns[(int)kind]);
}

//==============================================================================
void KVExportPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Only a press in the corner reaches the button, so one elsewhere never arms a click. On a
    // 1000 by 500 page the corner is x above 850 and y below 100.
    if (p.x > percent ((float)getWidth(), Share::closeLeft) && p.y < percent ((float)getHeight(), Share::closeBottom))
        juce::Button::mouseDown (e);
}

// Left empty on purpose: JUCE's own handler sets the button down while a drag is over it, so a
// press outside the corner would become a click on release.
void KVExportPanel::mouseDrag (const juce::MouseEvent&) {}

void KVExportPanel::resized()
{
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto mt = percent (H, Share::marginY);
    auto available = juce::jmax (getHeight() - 2 * mt, 0);
    const auto ml = percent (W, Share::marginX), g = percent (W, Share::columnInset);
    const auto cw = juce::jmax (getWidth() - 2 * ml, 0);
    // For a width of 1000: margin 50, inset 110 and two columns of 450, which puts the left rows
    // at x 160 and the right ones at 610, each 230 wide.
    const auto lw = juce::jmin (percent ((float)cw, Share::column), cw);
    const auto leftX = ml + g, leftW = juce::jmax (lw - 2 * g, 0);
    const auto rightX = ml + g + lw, rightW = juce::jmax (cw - lw - 2 * g, 0);
    const auto r = percent (H, Share::row);

    auto y = mt;
    const auto place = [&] (juce::Component& left, juce::Component& right, int h)
    {
        left.setBounds (leftX, y, leftW, h);
        right.setBounds (rightX, y, rightW, h);
    };

    // Each placed row is taken off the available height and limited to what is left, so on a tiny
    // page the lower rows shrink to zero instead of getting negative heights. Rows 1-6 come first;
    // row 0 goes below the gap.
    for (size_t k = 1; k <= 6; ++k)
    {
        const auto h = juce::jmin (available, r);
        place (*audioRows[k], *midiRows[k], h);
        y += h;
        available -= h;
    }

    const auto gap = juce::jmin (percent (H, Share::rowGap), available);
    y += gap;
    available -= gap;

    const auto h0 = juce::jmin (available, r);
    place (*audioRows[0], *midiRows[0], h0);
    y += h0;
    available -= h0;
    place (*saveAudio, *saveMidi, juce::jmin (available, r));

    const auto m = midiRows[0]->getBounds();
    const auto inset = percent ((float)m.getHeight(), Share::rootNoteInset);
    // The stepper stands right of the MIDI column, its bottom one inset above that of the save
    // button, so it depends on the bounds set above.
    rootNote->setBounds (m.getRight(), saveMidi->getBottom() - m.getHeight() + inset,
                         juce::jmax (percent (W, Share::rootNote), 0), juce::jmax (m.getHeight() - 2 * inset, 0));
    rootNote->setDragSpan (8.0f * (float)rootNote->getHeight());
}

void KVExportPanel::paintButton (juce::Graphics& g, bool, bool)
{
    paintPage (g);

    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto h = percent (H, Share::divider);
    g.setColour (KVColours::controlBlack);
    g.fillRect (getWidth() / 2, getHeight() / 2 - h / 2, 1, h);

    // The titles stand left of the first rows, which overdraw whatever part falls on them.
    const auto rowH = (float)audioRows[0]->getHeight();
    g.setColour (KVColours::textWhite);
    g.setFont (KVFonts::bold (rowH * 28.0f / 100.0f, 0.1f));
    const auto shift = percent (W, Share::titleShift);
    g.drawText ("AUDIO", audioRows[1]->getBounds().translated (-shift, 0), juce::Justification::centredLeft, false);
    g.drawText ("MIDI", midiRows[1]->getBounds().translated (-shift, 0), juce::Justification::centredLeft, false);

    g.setFont (KVFonts::bold (rowH * 18.0f / 100.0f, 0.1f));
    const auto up = H * 8.0f / 100.0f;
    // A row gives its bar in its own coordinates; adding the row's position turns them into the
    // page's, in which the titles are drawn.
    const auto barOf = [] (const ExportButton& row) { return row.getBarBounds() + row.getPosition().toFloat(); };
    g.drawText ("FULL LOOP", barOf (*audioRows[0]).translated (0.0f, -up), juce::Justification::centred, false);
    g.drawText ("SEQUENCE", barOf (*midiRows[0]).translated (0.0f, -up), juce::Justification::centred, false);
    g.drawText ("ROOT NOTE", rootNote->getBounds().translated (0, -percent (H, Share::rootNoteTitle)),
                juce::Justification::centred, false);

    paintCloseSquare (g);
}
