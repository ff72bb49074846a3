/*
 * Gives the user interface its colours as named inline constants, so all source files that include
 * them share one object for each name. A value is written as alpha, red, green and blue, two hex
 * digits each: 0xffe33161 is opaque, with red e3, green 31 and blue 61. Single colours are read by
 * name, while the three arrays at the end are read by track index and belong together, the same
 * index meaning the same track in each.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The palette of the whole user interface; every colour is opaque. Several names share a value
// on purpose: each names a role, so a role can change without touching the others.
namespace KVColours
{
inline const juce::Colour editorBackground{ 0xff222222 };
inline const juce::Colour panelBackground{ 0xff3f424e };
inline const juce::Colour sequencerBackground{ 0xff2c2e37 };
inline const juce::Colour extraBackground{ 0xff2c2e37 };
inline const juce::Colour controlLight{ 0xff525362 };
inline const juce::Colour controlMid{ 0xff2c2e37 };
inline const juce::Colour controlDark{ 0xff252830 };
inline const juce::Colour controlOn{ 0xff562a3c };
inline const juce::Colour controlActive{ 0xff585b6a };
inline const juce::Colour controlWhite{ 0xffffffff };
inline const juce::Colour controlRed{ 0xffe33161 };
inline const juce::Colour controlGrey{ 0xff9296aa };
inline const juce::Colour controlBlack{ 0xff1c1d21 };
inline const juce::Colour controlShape{ 0xff363842 };
inline const juce::Colour controlShapeOn{ 0xff603f52 };
inline const juce::Colour controlExtra{ 0xff212227 };
inline const juce::Colour controlHeader{ 0xff3f424e };
inline const juce::Colour controlDown{ 0xff5f6270 };
inline const juce::Colour textWhite{ 0xffffffff };
inline const juce::Colour textGrey{ 0xff9296aa };
inline const juce::Colour textActive{ 0xffe33161 };
inline const juce::Colour textDark{ 0xff3c3c3c };
inline const juce::Colour playhead{ 0xffffffff };
inline const juce::Colour waveform{ 0xff494d59 };
// Equal to editorBackground and mask, so anything drawn in this colour straight onto that
// background cannot be seen; it needs another colour behind it.
inline const juce::Colour grid{ 0xff222222 };
inline const juce::Colour mask{ 0xff222222 };
inline const juce::Colour trackAllActive{ 0xff7e2f49 };
inline const juce::Colour sequencerMuteOn{ 0xff58554b };
inline const juce::Colour textMuteOn{ 0xffe5cb7f };
inline const juce::Colour snapshotUser{ 0xffacc867 };
inline const juce::Colour snapshotDown{ 0xff783c55 };
inline const juce::Colour snapshotUserDown{ 0xff616b56 };
inline const juce::Colour levelRed{ 0xfffb0340 };
inline const juce::Colour scrollBarThumb{ 0xff3f424e };
inline const juce::Colour mappingBox{ 0xff00ff94 };

// Per-track colours, entry i for track i + 1: the track's own colour, a darker shade for
// active controls, and the step grid's shade.
inline const std::array<juce::Colour, 6> track{ juce::Colour (0xfff6698a), juce::Colour (0xffdd549e),
                                                juce::Colour (0xffb563ce), juce::Colour (0xff8a73e5),
                                                juce::Colour (0xff5e91de), juce::Colour (0xff60c09d) };
// The index runs from 0 to 5 and operator[] does not check it. Where 0 stands for all tracks and
// 1-6 for one, as in KVDisplayState's cue and solo flags, handle 0 apart and subtract 1 from the
// rest.
inline const std::array<juce::Colour, 6> trackActive{ juce::Colour (0xff86485c), juce::Colour (0xff7c3f65),
                                                      juce::Colour (0xff6b477a), juce::Colour (0xff564e85),
                                                      juce::Colour (0xff445b81), juce::Colour (0xff436f65) };
// Darker again than trackActive at the same index: track 1 goes from fff6698a through ff86485c to
// ff5f3d4c. A new hue for a track therefore means a change in all three arrays.
inline const std::array<juce::Colour, 6> sequenceActive{ juce::Colour (0xff5f3d4c), juce::Colour (0xff593852),
                                                         juce::Colour (0xff4f3b5d), juce::Colour (0xff443f63),
                                                         juce::Colour (0xff384661), juce::Colour (0xff395251) };
} // namespace KVColours
