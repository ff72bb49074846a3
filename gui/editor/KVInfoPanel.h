#pragma once

#include "gui/common/KVDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/**
    The information page: the plug-in's name and version, six link tiles to Zentrova's online
    resources, the maker's logo, the credits, and a second view with the third-party licence text.

    The page is itself a button: a click anywhere outside its tiles, logo, toggle and licence text
    is a click on the page, which its owner answers (the editor closes the page). The two views
    survive the page being hidden. Everything on it is painted here except the toggle and the
    licence text, which the look-and-feel of the parent draws. Message thread only.
*/
class KVInfoPanel : public juce::Button
{
public:
    /** Opens an address; returns whether it could. Replaceable so tests never start a browser. */
    using Launcher = std::function<bool (const juce::URL&)>;

    /** A link tile: an image over a label strip; a click (on release) opens its address. */
    class KVHyperlinkButton : public juce::Button
    {
    public:
        /** Message thread. Either image may be null (the tile then shows its strips and label). */
        KVHyperlinkButton (const juce::String& label, const juce::URL& url, const juce::Drawable* normalImage,
                           const juce::Drawable* hoverImage);

        /** Message thread. Opens `url` through `launcher`, unless the address is empty. */
        void clicked() override;
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

        const juce::String label;
        const juce::URL url;
        Launcher launcher; ///< the default browser unless replaced

    private:
        const juce::Drawable* normalImage;
        const juce::Drawable* hoverImage;
    };

    /** Message thread. Starts in the information view. */
    KVInfoPanel();
    ~KVInfoPanel() override;

    /** Message thread. Routes every address the page opens (tiles and logo) through `launch`. */
    void setLauncher (Launcher launch);

    /** Message thread. True while the licence view is shown. */
    bool isShowingLicenses() const noexcept { return showingLicenses; }

    void resized() override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    /** The addresses the page opens. */
    static const juce::URL manualUrl, videosUrl, websiteUrl, forumUrl, newsletterUrl;

    // The children, in declaration order; public so the owner and tests can find them. Only the page
    // changes them.
    std::array<std::unique_ptr<KVHyperlinkButton>, 6> linkButtons; ///< Manual, Videos, Support, Website, Forum, Join Us
    std::unique_ptr<KVDrawableButton> logoButton;
    juce::TextButton licenseButton;
    juce::TextEditor licenseText;

private:
    void toggleView();
    void paintInformation (juce::Graphics& g) const;

    Launcher launcher; ///< for the logo; the tiles hold their own copy
    bool showingLicenses = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVInfoPanel)
};
