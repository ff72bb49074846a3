#pragma once

#include "gui/library/KVLibraryPanel.h"

/**
    The pack editor above the preset list while a pack (or "Create New Pack +") is browsed: the
    pack's image as a thumbnail and, blurred and enlarged, as the background; name, author and
    description, each edited in place after a press on its edit button. On the new-pack form the
    pack is made when a name is confirmed, with the author, description and image entered before.
    Message thread only.
*/
class KVLibraryPanel::PackHeader : public juce::Component, KVPresetLibraryListener
{
public:
    /** The background: the image blurred and enlarged under a darkening gradient. */
    class BackgroundImage : public juce::ImageComponent
    {
    public:
        BackgroundImage();
        void paint (juce::Graphics& g) override;
        /** Any thread. A copy of `image` with its colours blurred by the 1-2-3-4-3-2-1 kernel down
            the columns, then along the rows; alpha is kept and edges repeat. */
        static juce::Image blur (const juce::Image& image);
        juce::Image blurred; ///< the copy made by the last paint
    };

    enum Field
    {
        nameField = 0,
        authorField,
        descriptionField
    };

    /** Message thread. */
    explicit PackHeader (KVLibraryPanel& panel);
    ~PackHeader() override;

    /** Message thread. Add-image shown exactly when no image is shown, clear-image otherwise. */
    void updateImageButtons();
    /** Message thread. The field editors, buttons and views, for the page and tests. */
    juce::TextEditor& getEditor (Field f) noexcept { return *editors[(size_t)f]; }
    juce::Button& getEditButton (Field f) noexcept { return *editButtons[(size_t)f]; }
    /** Message thread. Confirms or cancels a field's edit, as Return and Escape do. */
    void confirm (Field f);
    void cancel (Field f);
    /** Message thread. The account's full name (from its GECOS field), else its logon name. */
    static juce::String fullUserName();

    void presetsFolderChanged() override;
    void packImageUpdated (KVPackIndex pack) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    short browsedPack() const;
    juce::String storedValue (Field f) const;
    void chooseImage();
    void setImages (const juce::Image& image);

    KVLibraryPanel& panel;
    BackgroundImage background;
    juce::ImageComponent imageView;
    KVDrawableButton addImageButton, clearImageButton;
    std::array<std::unique_ptr<KVDrawableButton>, 3> editButtons;
    std::array<std::unique_ptr<juce::TextEditor>, 3> editors;
    int labelHeight = 0;
};
