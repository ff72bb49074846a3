/*
 * Shows one pack's image and three texts and turns edits into calls on the library model. The
 * editors hold the text even while hidden: paintOverChildren draws it, and an editor is visible
 * only while its field is edited. Folder and image changes arrive through the listener calls,
 * which refill editors and views; confirm sends edits the other way. browsedPack decides which
 * pack is meant, with -1 standing for the form of a pack not yet made. resized sets labelHeight,
 * on which the painting of labels and values depends, so layout must come before painting.
 */
#include "gui/library/KVPackHeader.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/common/KVLayout.h"
#include "gui/library/KVFileNameFilter.h"

#include "shared/KVColours.h"
#include <cstring>

#if !JUCE_WINDOWS
#include <pwd.h>
#include <unistd.h>
#endif

namespace
{
using KVLayout::percent;

// The header's proportions, in percent of its width (W) or height (H).
namespace Share
{
    constexpr float margin = 15.0f;           // H: around the image
    constexpr float blurOverhang = 25.0f;     // H: the blurred background beyond each edge
    constexpr float addImageButton = 50.0f;   // H
    constexpr float clearImageButton = 10.0f; // H
    constexpr float imageGap = 5.0f;          // W: between the image and the fields
    constexpr float longLabelEnd = 18.0f;     // W: where the name's and description's labels end
    constexpr float shortLabelEnd = 11.0f;    // W: where the author's label ends
    constexpr float fieldsBottom = 97.0f;     // H
} // namespace Share

const char* const labels[] = { "Pack Name", "Author", "Description" };
const char* const placeholders[] = { "Enter new pack name to save it", "Your name", "Short description goes here" };
} // namespace

juce::String KVLibraryPanel::PackHeader::fullUserName()
{
#if !JUCE_WINDOWS
    // JUCE gives only the logon name; the account's full name is the first field of its GECOS entry.
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_gecos != nullptr)
        if (const auto full = juce::String::fromUTF8 (entry->pw_gecos).upToFirstOccurrenceOf (",", false, false).trim();
            full.isNotEmpty())
            return full;
#endif
    return juce::SystemStats::getLogonName();
}

//==============================================================================

KVLibraryPanel::PackHeader::BackgroundImage::BackgroundImage()
{
    setInterceptsMouseClicks (false, false);
    setImagePlacement (juce::RectanglePlacement::fillDestination);
}

juce::Image KVLibraryPanel::PackHeader::BackgroundImage::blur (const juce::Image& source)
{
    auto image = source.convertedToFormat (juce::Image::ARGB);
    // convertedToFormat may hand back the same shared pixels when the source is already ARGB, so
    // this copy keeps the passes from blurring the caller's image.
    image.duplicateIfShared();
    const auto w = image.getWidth(), h = image.getHeight();
    // The weights add up to 16, the divisor below, so an even colour of 200 gives 3200 / 16 = 200
    // and no result can pass 255.
    static constexpr int kernel[] = { 1, 2, 3, 4, 3, 2, 1 };
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<uint8_t> line ((size_t)std::max (w, h) * 4);

    // One pass along a line of n pixels, `step` apart: the colour bytes of each pixel become the
    // weighted sum of its neighbours over 16, truncated; alpha (byte 3) stays.
    const auto pass = [&] (uint8_t* first, int n, int step)
    {
        // The line is copied first, because the results overwrite it while later pixels still need
        // their neighbours' old values.
        for (int i = 0; i < n; ++i)
            std::memcpy (&line[(size_t)i * 4], first + (size_t)i * (size_t)step, 4);

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
            {
                int sum = 0;
                // The clamp repeats the end pixels: at i = 0 the first pixel is taken four times,
                // with weights 1 + 2 + 3 + 4 = 10, and the next three weigh 3, 2 and 1.
                for (int k = -3; k <= 3; ++k)
                    sum += kernel[k + 3] * line[(size_t)juce::jlimit (0, n - 1, i + k) * 4 + (size_t)c];
                first[(size_t)i * (size_t)step + (size_t)c] = (uint8_t)(sum / 16);
            }
    };

    for (int x = 0; x < w; ++x)
        pass (data.getPixelPointer (x, 0), h, data.lineStride);
    for (int y = 0; y < h; ++y)
        pass (data.getLinePointer (y), w, data.pixelStride);

    return image;
}

void KVLibraryPanel::PackHeader::BackgroundImage::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (getImage().isValid())
    {
        blurred = blur (getImage());
        // With a height of 200 the overhang is 50, so the picture starts at -50 and is 100 larger
        // both ways; its outermost parts fall outside the component and are clipped.
        const auto o = percent (h, Share::blurOverhang);
        g.drawImage (blurred, juce::Rectangle<int> (-o, -o, std::max (0, w + 2 * o), std::max (0, h + 2 * o)).toFloat(),
                     juce::RectanglePlacement::fillDestination);
    }

    // Both ends have x = 0, so the gradient runs straight down; without an image it is all that
    // this component paints.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, KVColours::controlExtra, 0.0f,
                                             (float)h, false));
    g.fillAll();
}

//==============================================================================

KVLibraryPanel::PackHeader::PackHeader (KVLibraryPanel& owner)
    : panel (owner), addImageButton (juce::Colours::transparentBlack),
      clearImageButton (juce::Colours::transparentBlack)
{
    setOpaque (true);
    // Children stack in the order they are added, so the background must come first to stay behind
    // the thumbnail and buttons.
    addAndMakeVisible (background);
    imageView.setImagePlacement (juce::RectanglePlacement::centred);
    imageView.addMouseListener (this, false);
    addAndMakeVisible (imageView);

    addImageButton.setImages (KVImages::get ("library_plus_off"), nullptr, KVImages::get ("library_plus_on"));
    addImageButton.setImageStyle ({ .margin = 36 });
    addImageButton.onClick = [this] { chooseImage(); };
    addAndMakeVisible (addImageButton);

    clearImageButton.setImages (KVImages::get ("close_off"), nullptr, KVImages::get ("close_on"));
    clearImageButton.setImageStyle ({ .margin = 42 });
    clearImageButton.onClick = [this]
    {
        panel.getModel().setPackImage (browsedPack(), {});
        updateImageButtons();
    };
    addAndMakeVisible (clearImageButton);

    for (size_t i = 0; i < 3; ++i)
    {
        const auto field = (Field)i;
        auto& button = editButtons[i];
        button = std::make_unique<KVDrawableButton> (juce::Colours::transparentBlack);
        button->setImages (KVImages::get ("library_edit_off"), nullptr, KVImages::get ("library_edit_on"));
        button->setImageStyle ({ .margin = 35 });
        button->onClick = [this, field]
        {
            auto& editor = *editors[(size_t)field];
            editor.setVisible (true);
            editor.toFront (true);
            editor.grabKeyboardFocus();
            editor.selectAll();
        };
        addAndMakeVisible (*button);

        auto& editor = editors[i];
        editor = std::make_unique<juce::TextEditor>();
        editor->onReturnKey = [this, field] { confirm (field); };
        editor->onEscapeKey = [this, field] { cancel (field); };
        // Focus also goes when confirm or cancel hides the editor. Both hide it before anything
        // else, so the visibility test keeps one edit from being confirmed twice, or confirmed
        // after Escape.
        editor->onFocusLost = [this, field]
        {
            if (editors[(size_t)field]->isVisible())
                confirm (field);
        };
        addChildComponent (*editor);
    }

    editors[nameField]->setInputFilter (new KVFileNameFilter (" -_()"), true);
    editors[authorField]->setInputRestrictions (30);
    // The text wraps over several lines, yet Return still confirms, since it starts a new line
    // only where a TextEditor is told so.
    editors[descriptionField]->setMultiLine (true, true);
    editors[descriptionField]->setInputRestrictions (120);

    panel.getModel().addListener (static_cast<KVPresetLibraryListener*> (this));
}

KVLibraryPanel::PackHeader::~PackHeader()
{
    panel.getModel().removeListener (static_cast<KVPresetLibraryListener*> (this));
}

// The index of the browsed pack, or -1 for the new-pack form and for an index past the end of the
// list, so callers need only test its sign.
short KVLibraryPanel::PackHeader::browsedPack() const
{
    const auto folders = panel.getModel().getPresetFolders();
    return folders.pack >= 0 && (size_t)folders.pack < folders.packs.size() ? folders.pack : (short)-1;
}

juce::String KVLibraryPanel::PackHeader::storedValue (Field f) const
{
    const auto pack = browsedPack();

    if (pack < 0)
        return f == authorField ? fullUserName() : juce::String();

    const auto details = panel.getModel().getPackDetails (pack);
    return f == nameField ? details.name : f == authorField ? details.author : details.description;
}

void KVLibraryPanel::PackHeader::setImages (const juce::Image& image)
{
    if (imageView.getImage() != image)
        imageView.setImage (image);
    if (background.getImage() != image)
        background.setImage (image);
}

void KVLibraryPanel::PackHeader::updateImageButtons()
{
    addImageButton.setVisible (!imageView.getImage().isValid());
    clearImageButton.setVisible (!addImageButton.isVisible());
}

void KVLibraryPanel::PackHeader::presetsFolderChanged()
{
    if (panel.getModel().getPresetFolders().folder != KVPresetFolder::pack)
        return;

    const auto pack = browsedPack();

    for (size_t i = 0; i < 3; ++i)
        editors[i]->setText (storedValue ((Field)i), false);

    if (pack >= 0)
    {
        setImages (panel.getModel().getPackDetails (pack).image);
    }
    else
    {
        setImages ({});
        panel.getModel().setPackImage (-1, {}); // a new form starts without the last form's image
    }

    repaint();
}

// Image news for other packs is ignored. On the new-pack form -1 equals -1, so an image chosen
// there shows before the pack exists.
void KVLibraryPanel::PackHeader::packImageUpdated (KVPackIndex pack)
{
    if (pack != browsedPack())
        return;

    if (pack >= -1)
        setImages (panel.getModel().getPackDetails (pack).image);

    updateImageButtons();
    repaint();
}

// The panel keeps the chooser, as it must live until the asynchronous callback has run. The safe
// pointer covers a header deleted while the dialog is open.
void KVLibraryPanel::PackHeader::chooseImage()
{
    panel.fileChooser =
        std::make_unique<juce::FileChooser> ("Load image for pack [" + editors[nameField]->getText() + "]..",
                                             panel.lastImageFolder, "*.jpg;*.jpeg;*.gif;*.png", true);

    panel.fileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<PackHeader> (this)] (const juce::FileChooser& c)
        {
            // A cancelled dialog gives an empty file, which fails existsAsFile and leaves image
            // and folder alone.
            const auto file = c.getResult();
            if (safe == nullptr || !file.existsAsFile())
                return;

            // The pack is looked up now, so the image goes to the one browsed when the choice is
            // made, not when the dialog opened.
            safe->panel.getModel().setPackImage (safe->browsedPack(), file);
            safe->panel.lastImageFolder = file.getParentDirectory();
        });
}

// Hides the editor, then stores its text according to field and pack. Author and description are
// sent at once for an existing pack; on the new-pack form they wait in their editors until a
// confirmed name creates the pack.
void KVLibraryPanel::PackHeader::confirm (Field f)
{
    auto& editor = *editors[(size_t)f];
    editor.setVisible (false);
    auto& model = panel.getModel();
    const auto pack = browsedPack();

    if (f == authorField || f == descriptionField)
    {
        if (pack >= 0)
            f == authorField ? model.setPackAuthor (pack, editor.getText())
                             : model.setPackDescription (pack, editor.getText());
    }
    else if (const auto trimmed = editor.getText().trim(); pack >= 0)
    {
        const auto before = model.getPackDetails (pack).name;

        // The panel is told only when the model took the typed name exactly; the editor is then
        // reset to the model's name, which undoes a blank or refused entry.
        if (trimmed.isNotEmpty() && trimmed != before && model.renamePack (pack, trimmed) == trimmed)
            panel.packsUpdated();

        editor.setText (model.getPackDetails (pack).name, false);
    }
    else if (trimmed.isNotEmpty())
    {
        // Creates the pack from all three editors. A negative result means failure: only the name
        // is emptied, so its placeholder returns while author and description stay.
        if (model.createPack (editor.getText(), editors[authorField]->getText(), editors[descriptionField]->getText())
            >= 0)
            panel.packsUpdated();
        else
            editor.setText ({}, false);
    }

    repaint();
}

void KVLibraryPanel::PackHeader::cancel (Field f)
{
    editors[(size_t)f]->setVisible (false);
    editors[(size_t)f]->setText (storedValue (f), false);
    repaint();
}

// The header hears its own presses too, hence the check. triggerClick works on a hidden button as
// well, so pressing the thumbnail of an existing image opens the chooser to replace it.
void KVLibraryPanel::PackHeader::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &imageView)
        addImageButton.triggerClick();
}

void KVLibraryPanel::PackHeader::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::controlBlack);
}

void KVLibraryPanel::PackHeader::resized()
{
    const auto W = getWidth(), H = getHeight();
    background.setBounds (0, 0, W, H);

    const auto m = percent (H, Share::margin);
    const auto iw = std::max (0, W - 2 * m), ih = std::max (0, H - 2 * m);
    const auto s = std::min (iw, ih);
    imageView.setBounds (m, m, s, ih);
    const auto view = imageView.getBounds();

    const auto b = percent (H, Share::addImageButton);
    addImageButton.setBounds (view.getX() + (view.getWidth() - b) / 2, view.getY() + (view.getHeight() - b) / 2, b, b);
    const auto t = percent (H, Share::clearImageButton);
    // The button is the thumbnail's top right corner of side t, grown by t on each side. With t =
    // 20 and a thumbnail from x = 30 to 170 it spans 130 to 190.
    clearImageButton.setBounds (view.getRight() - t - std::min (view.getWidth(), t), view.getY() - t,
                                std::max (0, std::min (view.getWidth(), t) + 2 * t),
                                std::max (0, std::min (view.getHeight(), t) + 2 * t));

    const auto gap = std::min (iw - s, percent (W, Share::imageGap));
    const auto x0 = m + s + gap, cw = iw - s - gap;
    // With ih = 140 a row is 46.67 high, cut to 46 so three rows fit, and its label is 0.32 of the
    // uncut height, rounded to 15. labelHeight keeps that value for paintOverChildren.
    const auto rowF = (float)ih * 33.333332f / 100.0f;
    const auto r = (int)rowF;
    const auto L = labelHeight = juce::roundToInt (0.32f * rowF);

    // Puts the edit button just after its label, as a label-high square grown by L on each side:
    // with L = 15 it is 45 by 45, which gives a larger area to press.
    const auto placeButton = [&] (KVDrawableButton& button, float labelEnd, int y, int line)
    {
        button.setBounds (x0 + percent (W, labelEnd) - L, y - L,
                          std::max (0, std::min (std::max (0, cw - percent (W, labelEnd)), L) + 2 * L),
                          std::max (0, line + 2 * L));
    };

    const auto y1 = m, r1 = std::min (ih, r), l1 = std::min (r1, L);
    placeButton (*editButtons[nameField], Share::longLabelEnd, y1, l1);
    editors[nameField]->setBounds (x0, y1 + l1, cw, std::min (r1 - l1, (int)(1.2f * (float)L)));

    const auto y2 = y1 + r1, r2 = std::min (ih - r1, r), l2 = std::min (r2, L);
    placeButton (*editButtons[authorField], Share::shortLabelEnd, y2, l2);
    editors[authorField]->setBounds (x0, y2 + l2, cw, std::min (r2 - l2, (int)(1.2f * (float)L)));

    const auto y3 = y2 + r2, l3 = std::min (std::min (ih - r1 - r2, r), L);
    placeButton (*editButtons[descriptionField], Share::longLabelEnd, y3, l3);
    const auto bottom = percent (H, Share::fieldsBottom);
    const auto top = std::min (bottom, y3 + l3);
    editors[descriptionField]->setBounds (x0, top, cw, std::max (0, bottom - (y3 + l3)));

    for (auto& editor : editors)
        editor->applyFontToAllText (KVFonts::regular (0.9f * (float)L));
}

// Labels and values are drawn after the children, as the background child covers the whole header
// and would hide anything drawn in paint.
void KVLibraryPanel::PackHeader::paintOverChildren (juce::Graphics& g)
{
    if (!isVisible()) // not while parked hidden; a snapshot paints it off-screen too
        return;

    const auto H = (float)getHeight();
    const auto L = labelHeight;

    if (!imageView.getImage().isValid())
    {
        const auto grow = getHeight() / 100;
        const auto outline = imageView.getBounds().expanded (grow);
        g.setColour (KVColours::controlLight);
        g.drawRoundedRectangle (outline.toFloat(), H * 0.025f, H * 0.005f);
    }

    g.setFont (KVFonts::regular (0.9f * (float)L));
    g.setColour (KVColours::textGrey);
    g.drawText (labels[nameField], editors[nameField]->getBounds().translated (0, -L), juce::Justification::centredLeft,
                true);
    g.drawText (labels[authorField], editors[authorField]->getBounds().translated (0, -L),
                juce::Justification::centredLeft, true);
    const auto d = editors[descriptionField]->getBounds();
    g.drawText (labels[descriptionField], d.getX(), d.getY() - L, d.getWidth(), std::max (0, L),
                juce::Justification::centredLeft, true);

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& editor = *editors[i];
        // A visible editor draws its own text, so the value is skipped to avoid showing it twice.
        if (editor.isVisible())
            continue;

        const auto empty = editor.isEmpty();
        const auto text = empty ? juce::String (placeholders[i]) : editor.getText();
        g.setColour (empty ? KVColours::textGrey : KVColours::textWhite);

        if (i == descriptionField)
            g.drawFittedText (text, editor.getBounds().translated (0, (int)(0.3f * (float)L)),
                              juce::Justification::topLeft, 6, 1.0f);
        else
            g.drawText (text, editor.getBounds().translated (0, (int)(0.1f * (float)L)),
                        juce::Justification::centredLeft, true);
    }
}
