/*
 * Splits the width in half for clicks and drawing alike: mouseDown turns the press position into
 * an option, and paint asks getFaceArea for each face and colours it by whether its option is
 * selected.
 */
#include "gui/common/KVDiceModeSwitch.h"

#include "gui/common/KVDiceButtonLAF.h"
#include "shared/KVColours.h"

void KVDiceModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    const auto half = (int)((float)getWidth() * 50.0f / 100.0f);
    setSelectedOption (e.position.x >= (float)half ? 1 : 0, true);
}

juce::Rectangle<float> KVDiceModeSwitch::getFaceArea (int option) const
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto half = w * 50.0f / 100.0f;
    // Each face sits at the right end of its half.
    if (option == 0)
    {
        // At 100 by 40 the side is 40, so option 0 spans x 10 to 50 and option 1 spans x 60 to
        // 100.
        const auto s = juce::jmin (half, h);
        return { half - s, 0.0f, s, h };
    }
    const auto s = juce::jmin (w - half, h);
    return { w - s, 0.0f, s, h };
}

void KVDiceModeSwitch::paint (juce::Graphics& g)
{
    const auto h = (float)getHeight();
    const float imageInsets[] = { 0.37f, 0.35f };
    for (int option = 0; option < 2; ++option)
    {
        const bool isSelected = getSelectedOption() == option;
        const auto face = getFaceArea (option);
        KVDiceButtonLAF::drawShape (g, face, isSelected ? KVColours::controlRed : KVColours::controlActive);
        // Too short a list or a null image leaves the bare face.
        if (option < (int)images.size())
            if (auto* image = isSelected ? images[(size_t)option].second : images[(size_t)option].first)
                image->drawWithin (g, face.reduced (imageInsets[option] * h), juce::RectanglePlacement::centred, 1.0f);
    }
}
