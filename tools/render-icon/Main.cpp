// Renders an SVG drawing into a square PNG: the build makes the plug-in's icon images with it.
//   tavorin-render-icon <drawing.svg> <image.png> <size in pixels>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int render (const juce::File& source, const juce::File& target, int size)
{
    auto drawable = juce::Drawable::createFromSVGFile (source);
    if (drawable == nullptr)
    {
        std::cerr << "render-icon: cannot read " << source.getFullPathName() << "\n";
        return 1;
    }

    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, (float)size, (float)size }, juce::RectanglePlacement::centred, 1.0f);
    }

    // Written next to the target and renamed, so an interrupted build never leaves half an image.
    const auto partial = target.getSiblingFile (target.getFileName() + ".partial");
    target.getParentDirectory().createDirectory();
    partial.deleteFile();
    {
        juce::FileOutputStream out (partial);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream (image, out))
        {
            std::cerr << "render-icon: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    return partial.moveFileTo (target) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4 || juce::String (argv[3]).getIntValue() <= 0)
    {
        std::cerr << "usage: tavorin-render-icon <drawing.svg> <image.png> <size>\n";
        return 2;
    }

    // Drawables are components: they need JUCE's message manager, but no display.
    juce::ScopedJuceInitialiser_GUI juce;
    return render (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]),
                   juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]),
                   juce::String (argv[3]).getIntValue());
}
