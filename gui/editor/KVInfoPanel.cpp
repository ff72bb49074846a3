#include "gui/editor/KVInfoPanel.h"

#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "shared/KVColours.h"
#include "shared/KVStateXml.h"

#include <KVBinaryData.h>

#include <cmath>

const juce::URL KVInfoPanel::manualUrl{ "https://zentrova.example/help/tavorin" };
const juce::URL KVInfoPanel::videosUrl{ "https://zentrova.example/videos" };
const juce::URL KVInfoPanel::websiteUrl{ "https://zentrova.example/" };
const juce::URL KVInfoPanel::forumUrl{ "https://zentrova.example/forum" };
const juce::URL KVInfoPanel::newsletterUrl{ "https://zentrova.example/newsletter" };

namespace
{
const juce::String infoViewText{ "View licenses" };
const juce::String licenseViewText{ "Back to Info" };

// `permille` thousandths of `v`, truncated: the layout's percentages are whole tenths of a percent.
int part (int v, int permille)
{
    return v * permille / 1000;
}

// The band of the page from `top` to `bottom` percent of its height, across its whole width.
juce::Rectangle<float> band (float w, float h, float top, float bottom)
{
    return { 0.0f, top * h / 100.0f, w, (bottom - top) * h / 100.0f };
}

// "© <year of the build>", the year in local time.
juce::String copyrightYear()
{
    return juce::String::charToString (0xa9) + " " + juce::String (juce::Time::getCompilationDate().getYear());
}

// The glyph number of the copyright sign in `font`, or -1 when the font has none.
int copyrightGlyph (const juce::Font& font)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (0xa9), glyphs, offsets);
    return glyphs.size() == 1 && glyphs.getFirst() > 0 ? glyphs.getFirst() : -1;
}

// How far to move the copyright sign down so its middle meets the middle of the capitals (negative:
// up). Measured on the font's own outlines, with the sign found by its code point, so it holds for
// whichever font file we ship: Inter already centres it, a font that sets it low gets it raised.
float copyrightShift (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String ("H") + juce::String::charToString (0xa9), 0.0f, 0.0f);
    if (glyphs.getNumGlyphs() != 2)
        return 0.0f;
    juce::Path capital, sign;
    glyphs.getGlyph (0).createPath (capital);
    glyphs.getGlyph (1).createPath (sign);
    if (capital.isEmpty() || sign.isEmpty())
        return 0.0f;
    // Whole pixels keep the sign on the same sub-pixel phase as its neighbours.
    return std::round (capital.getBounds().getCentreY() - sign.getBounds().getCentreY());
}

/** The logo takes clicks only where it is drawn; the rest of its box lies over the page's credits
    and rights notice, and a click there belongs to the page. */
class LogoButton : public KVDrawableButton
{
public:
    LogoButton() : KVDrawableButton (juce::Colours::transparentBlack) {}

    bool hitTest (int x, int y) override
    {
        const auto* image = getNormalImage();
        if (image == nullptr)
            return false;
        const auto drawn = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .appliedTo (image->getDrawableBounds(), getImageBounds());
        return drawn.contains ((float)x, (float)y);
    }
};
} // namespace

KVInfoPanel::KVInfoPanel()
    : juce::Button (juce::String()),
      launcher ([] (const juce::URL& address) { return address.launchInDefaultBrowser(); })
{
    struct Tile
    {
        const char* label;
        const juce::URL& url;
        KVImageKey image, hover;
    };
    // Manual and Support both lead to the help centre: the support pages live there.
    const std::array<Tile, 6> tiles{ { { "Manual", manualUrl, "info_manual", "info_manual_hover" },
                                       { "Videos", videosUrl, "info_youtube", "info_youtube_hover" },
                                       { "Support", manualUrl, "info_support", "info_support_hover" },
                                       { "Website", websiteUrl, "info_website", "info_website_hover" },
                                       { "Forum", forumUrl, "info_forum", "info_forum_hover" },
                                       { "Join Us", newsletterUrl, "info_email", "info_email_hover" } } };
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        const auto& t = tiles[i];
        linkButtons[i] =
            std::make_unique<KVHyperlinkButton> (t.label, t.url, KVImages::get (t.image), KVImages::get (t.hover));
        addAndMakeVisible (*linkButtons[i]);
    }

    logoButton = std::make_unique<LogoButton>();
    logoButton->setImages (KVImages::get ("info_zentrova_logo"));
    logoButton->setImageStyle ({ .margin = 10 });
    logoButton->onClick = [this]
    {
        if (launcher)
            launcher (websiteUrl);
    };
    addAndMakeVisible (*logoButton);

    licenseButton.setButtonText (infoViewText);
    licenseButton.onClick = [this] { toggleView(); };
    addAndMakeVisible (licenseButton);

    int size = 0;
    const auto* text = KVBinaryData::getNamedResource ("ThirdPartyLicenses_txt", size);
    licenseText.setMultiLine (true, true);
    licenseText.setReadOnly (true);
    licenseText.setCaretVisible (false);
    licenseText.setScrollbarsShown (true);
    licenseText.setColour (juce::TextEditor::backgroundColourId, KVColours::extraBackground);
    licenseText.setColour (juce::TextEditor::textColourId, KVColours::textWhite);
    licenseText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    licenseText.setText (text != nullptr ? juce::String::fromUTF8 (text, size) : juce::String(), false);
    licenseText.setCaretPosition (0); // the view starts at the top
    addChildComponent (licenseText);

    setOpaque (true);
}

// Members go in reverse order: the licence text and toggle first, then the logo and the tiles.
KVInfoPanel::~KVInfoPanel() = default;

void KVInfoPanel::setLauncher (Launcher launch)
{
    launcher = launch;
    for (auto& tile : linkButtons)
        tile->launcher = launch;
}

void KVInfoPanel::toggleView()
{
    showingLicenses = !showingLicenses;
    for (auto& tile : linkButtons)
        tile->setVisible (!showingLicenses);
    logoButton->setVisible (!showingLicenses);
    licenseText.setVisible (showingLicenses);
    licenseButton.setButtonText (showingLicenses ? licenseViewText : infoViewText);
    resized();
    repaint();
}

void KVInfoPanel::resized()
{
    const auto w = getWidth(), h = getHeight();

    const auto textX = part (w, 50), textY = part (h, 90);
    licenseText.setBounds (textX, textY, juce::jmax (0, w - 2 * textX),
                           juce::jmax (0, juce::jmax (0, h - textY) - part (h, 100)));
    // Our regular face, never a system one; readable however small the editor gets. Re-wrapping the
    // whole text is slow, so only a new height does it.
    const auto fontHeight = juce::jmax (0.02f * (float)h, 13.0f);
    if (licenseText.getFont().getHeight() != fontHeight
        || licenseText.getFont().getTypefaceName() != KVFonts::fonts().regularFont.getTypefaceName())
        licenseText.applyFontToAllText (KVFonts::regular (fontHeight), true);

    const auto buttonW = part (w, 300);
    licenseButton.setBounds ((w - buttonW) / 2, part (h, showingLicenses ? 920 : 700), buttonW, part (h, 40));

    const auto a = part (h, 400);
    const auto rowTop = a - part (h, 30), rowH = juce::jmax (0, h - 2 * a);
    const auto margin = part (w, 50), gap = part (w, 2);
    const auto rowW = juce::jmax (0, w - 2 * margin);
    const auto slot = (int)((float)rowW / 6.0f);
    auto left = margin, free = rowW;
    for (auto& tile : linkButtons)
    {
        const auto s = juce::jmin (slot, free);
        tile->setBounds (left + gap, rowTop, juce::jmax (0, s - 2 * gap), rowH);
        left += s;
        free -= s;
    }

    const auto logoX = part (w, 300);
    logoButton->setBounds (logoX, part (h, 790), juce::jmax (0, w - 2 * logoX), juce::jmax (0, part (h, 210)));
}

void KVInfoPanel::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (KVColours::extraBackground);

    if (showingLicenses)
    {
        g.setFont (KVFonts::bold (0.021f * (float)getHeight(), 0.1f));
        g.setColour (KVColours::textWhite);
        g.drawText ("Third-party licenses",
                    juce::Rectangle<int> (0, 0, getWidth(), juce::jmax (0, part (getHeight(), 80))),
                    juce::Justification::centred, true);
        return;
    }

    paintInformation (g);
}

void KVInfoPanel::paintInformation (juce::Graphics& g) const
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto font = [h] (float percent) { return KVFonts::bold (percent * h / 100.0f, 0.1f); };

    juce::AttributedString heading;
    heading.setJustification (juce::Justification::centred);
    heading.setWordWrap (juce::AttributedString::byWord);
    heading.append ("Tavorin: ", font (2.1f), KVColours::textGrey);
    heading.append ("VERSION " + KVStateXml::programVersion, font (2.1f), KVColours::textActive);
    heading.draw (g, band (w, h, 3.0f, 11.0f));

    g.setColour (KVColours::textWhite);
    g.setFont (font (1.7f));
    g.drawText ("Want to learn how to make the most out of our software?", band (w, h, 23.0f, 28.0f),
                juce::Justification::centred, true);

    g.setColour (KVColours::textGrey);
    g.setFont (font (1.5f));
    g.drawFittedText ("Below you will find links to user manuals, video tutorials, guides, access to our support,\r\n"
                      "or you can connect with our team and other users to suggest new features on our community "
                      "forum.",
                      band (w, h, 28.0f, 33.0f).toNearestInt(), juce::Justification::centred, 2, 1.0f);

    // The stretcher's credit, with the copyright signs centred on the capitals.
    const auto creditFont = font (1.3f);
    juce::AttributedString credit;
    credit.setJustification (juce::Justification::centred);
    credit.setWordWrap (juce::AttributedString::byWord);
    credit.setLineSpacing (0.00345f * h);
    credit.append ("Time stretching, pitch and formant processing: KVSignalStretch by Zentrova, built on FFTW 3\n"
                   "Copyright "
                       + copyrightYear()
                       + " Zentrova\n"
                         "FFTW: Copyright "
                       + juce::String::charToString (0xa9)
                       + " 2003, 2007-14 Matteo Frigo and Massachusetts Institute of Technology\n"
                         "Licensed under the GNU General Public License.",
                   creditFont, KVColours::textGrey);
    juce::TextLayout layout;
    layout.createLayout (credit, w, 0.07f * h);
    const auto copyright = copyrightGlyph (creditFont);
    const auto shift = copyrightShift (creditFont);
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (auto* run : layout.getLine (i).runs)
            for (auto& glyph : run->glyphs)
                if (glyph.glyphCode == copyright)
                    glyph.anchor.y += shift;
    layout.draw (g, band (w, h, 60.0f, 70.0f));

    g.drawFittedText ("Tavorin developed by:\r\nZentrova's sound, code and design team\r\n"
                      "Special thanks to all beta testers!",
                      band (w, h, 76.5f, 82.5f).toNearestInt(), juce::Justification::centred, 3, 1.0f);

    g.drawText ("Copyright " + copyrightYear() + " Zentrova. All rights reserved. zentrova.example",
                band (w, h, 93.0f, 97.0f), juce::Justification::centred, true);
}
