#pragma once

// The learnable MIDI commands in mapping-index order, one row each: id, display name, kind (a
// KVMidiCommand::Kind) and the name of the handler that runs it. KVGlobal builds its command table
// from the first three columns and the MIDI dispatch its handler table from the same rows, so the
// two cannot drift apart. Saved mappings refer to the ids, so an id never changes; the names are
// shown as they are (including "Infinty"). Unit rows share one handler per action (the unit
// follows from the id, 40 + 20u + a), and so do track rows (1000 + 10(t - 1) + a).
//
// Expand with a macro X (id, name, kind, handler).

// clang-format off
#define KV_MIDI_COMMANDS(X) \
    X (0, "Global Dice", trigger, globalDice)                            /*   0 */ \
    X (1, "Dice Mode: Regular/Remix", toggle, diceMode)                  /*   1 */ \
    X (2, "Momentary Dice", trigger, momentaryDice)                      /*   2 */ \
    X (3, "Playback Mode: Performance/Normal", toggle, performanceMode)  /*   3 */ \
    X (4, "Active Unit", value, activeUnit)                              /*   4 */ \
    X (5, "Disintegration Toggle", toggle, disintegration)               /*   5 */ \
    X (6, "Disintegration Counter", value, disintegrationFactor)         /*   6 */ \
    X (7, "Reset Pattern & Dice Parameters", trigger, resetAll)          /*   7 */ \
    X (8, "Lock Mode", toggle, lockMode)                                 /*   8 */ \
    X (9, "Reset Locked Steps & Slices", trigger, resetLocks)            /*   9 */ \
    X (10, "Snap Range To Grid", toggle, snapRangeToGrid)                /*  10 */ \
    X (11, "Playback Range Left", value, rangeStart)                     /*  11 */ \
    X (12, "Playback Range Right", value, rangeEnd)                      /*  12 */ \
    X (20, "Sequencer: Dice", trigger, sequencerDice)                    /*  13 */ \
    X (21, "Sequencer: Reset", trigger, sequencerReset)                  /*  14 */ \
    X (22, "Sequencer: Global Dice Active", toggle, sequencerDiceActive) /*  15 */ \
    X (23, "Sequencer: Dice Complexity", value, sequencerComplexity)     /*  16 */ \
    X (24, "Sequencer: Dice Anchor Track", value, sequencerAnchorTrack)  /*  17 */ \
    X (25, "Sequencer: Infinity Toggle", toggle, sequencerInfinity)      /*  18 */ \
    X (26, "Sequencer: Infinty Counter", value, sequencerInfinityFactor) /*  19 */ \
    X (27, "Sequencer: Quantization", value, quantization)               /*  20 */ \
    X (28, "Sequencer: Shift Left", trigger, shiftLeft)                  /*  21 */ \
    X (29, "Sequencer: Shift Right", trigger, shiftRight)                /*  22 */ \
    X (30, "Sequencer: Mono/Poly", toggle, polyMode)                     /*  23 */ \
    X (31, "Sequencer: Smooth Factor", value, smooth)                    /*  24 */ \
    X (40, "Re-arrange: Dice", trigger, unitDice)                        /*  25 */ \
    X (41, "Re-arrange: Reset", trigger, unitReset)                      /*  26 */ \
    X (42, "Re-arrange: Global Dice Active", toggle, unitDiceActive)     /*  27 */ \
    X (43, "Re-arrange: Dice Mode Fixed/Range", toggle, unitDiceMode)    /*  28 */ \
    X (44, "Re-arrange: Dice Fixed Slices", value, unitFixed)            /*  29 */ \
    X (45, "Re-arrange: Dice Min Slices", value, unitMin)                /*  30 */ \
    X (46, "Re-arrange: Dice Max Slices", value, unitMax)                /*  31 */ \
    X (60, "Reverse: Dice", trigger, unitDice)                           /*  32 */ \
    X (61, "Reverse: Reset", trigger, unitReset)                         /*  33 */ \
    X (62, "Reverse: Global Dice Active", toggle, unitDiceActive)        /*  34 */ \
    X (63, "Reverse: Dice Mode Fixed/Range", toggle, unitDiceMode)       /*  35 */ \
    X (64, "Reverse: Dice Fixed Slices", value, unitFixed)               /*  36 */ \
    X (65, "Reverse: Dice Min Slices", value, unitMin)                   /*  37 */ \
    X (66, "Reverse: Dice Max Slices", value, unitMax)                   /*  38 */ \
    X (80, "Density: Dice", trigger, unitDice)                           /*  39 */ \
    X (81, "Density: Reset", trigger, unitReset)                         /*  40 */ \
    X (82, "Density: Global Dice Active", toggle, unitDiceActive)        /*  41 */ \
    X (83, "Density: Dice Mode Fixed/Range", toggle, unitDiceMode)       /*  42 */ \
    X (84, "Density: Dice Fixed Slices", value, unitFixed)               /*  43 */ \
    X (85, "Density: Dice Min Slices", value, unitMin)                   /*  44 */ \
    X (86, "Density: Dice Max Slices", value, unitMax)                   /*  45 */ \
    X (87, "Density: Slice Amount", value, densitySlices)                /*  46 */ \
    X (100, "Volume: Dice", trigger, unitDice)                           /*  47 */ \
    X (101, "Volume: Reset", trigger, unitReset)                         /*  48 */ \
    X (102, "Volume: Global Dice Active", toggle, unitDiceActive)        /*  49 */ \
    X (103, "Volume: Dice Mode Fixed/Range", toggle, unitDiceMode)       /*  50 */ \
    X (104, "Volume: Dice Fixed Slices", value, unitFixed)               /*  51 */ \
    X (105, "Volume: Dice Min Slices", value, unitMin)                   /*  52 */ \
    X (106, "Volume: Dice Max Slices", value, unitMax)                   /*  53 */ \
    X (120, "Pitch: Dice", trigger, unitDice)                            /*  54 */ \
    X (121, "Pitch: Reset", trigger, unitReset)                          /*  55 */ \
    X (122, "Pitch: Global Dice Active", toggle, unitDiceActive)         /*  56 */ \
    X (123, "Pitch: Dice Mode Fixed/Range", toggle, unitDiceMode)        /*  57 */ \
    X (124, "Pitch: Dice Fixed Slices", value, unitFixed)                /*  58 */ \
    X (125, "Pitch: Dice Min Slices", value, unitMin)                    /*  59 */ \
    X (126, "Pitch: Dice Max Slices", value, unitMax)                    /*  60 */ \
    X (127, "Pitch: Style", value, pitchMode)                            /*  61 */ \
    X (128, "Pitch: Scale", value, pitchScale)                           /*  62 */ \
    X (129, "Pitch: Fit To Scale", trigger, fitToScale)                  /*  63 */ \
    X (500, "Track Selector [ALL/1-6]", value, activeTrack)              /*  64 */ \
    X (510, "Active Track: Sample Dice", trigger, sampleDice)            /*  65 */ \
    X (511, "Active Track: Previous Sample", trigger, previousSample)    /*  66 */ \
    X (512, "Active Track: Next Sample", trigger, nextSample)            /*  67 */ \
    X (520, "Active Track: Pitch", value, pitch)                         /*  68 */ \
    X (530, "Active Track: Offset Left", trigger, offsetLeft)            /*  69 */ \
    X (531, "Active Track: Offset Right", trigger, offsetRight)          /*  70 */ \
    X (540, "Active Track: Trim On/Off", toggle, trim)                   /*  71 */ \
    X (550, "Active Track: Stretch Factor", value, trackFactor)          /*  72 */ \
    X (560, "Active Track: Slicer", value, slicer)                       /*  73 */ \
    X (570, "Active Track: Infinity Toggle", toggle, infinity)           /*  74 */ \
    X (571, "Active Track: Infinty Counter", value, infinityFactor)      /*  75 */ \
    X (1000, "Track 1: Solo", toggle, trackSolo)                         /*  76 */ \
    X (1001, "Track 1: Mute", toggle, trackMute)                         /*  77 */ \
    X (1002, "Track 1: Volume", value, trackVolume)                      /*  78 */ \
    X (1003, "Track 1: Lock", toggle, trackLock)                         /*  79 */ \
    X (1004, "Track 1: Clear", trigger, trackClear)                      /*  80 */ \
    X (1005, "Track 1: Pan", value, trackPan)                            /*  81 */ \
    X (1006, "Track 1: Dice", trigger, trackDice)                        /*  82 */ \
    X (1010, "Track 2: Solo", toggle, trackSolo)                         /*  83 */ \
    X (1011, "Track 2: Mute", toggle, trackMute)                         /*  84 */ \
    X (1012, "Track 2: Volume", value, trackVolume)                      /*  85 */ \
    X (1013, "Track 2: Lock", toggle, trackLock)                         /*  86 */ \
    X (1014, "Track 2: Clear", trigger, trackClear)                      /*  87 */ \
    X (1015, "Track 2: Pan", value, trackPan)                            /*  88 */ \
    X (1016, "Track 2: Dice", trigger, trackDice)                        /*  89 */ \
    X (1020, "Track 3: Solo", toggle, trackSolo)                         /*  90 */ \
    X (1021, "Track 3: Mute", toggle, trackMute)                         /*  91 */ \
    X (1022, "Track 3: Volume", value, trackVolume)                      /*  92 */ \
    X (1023, "Track 3: Lock", toggle, trackLock)                         /*  93 */ \
    X (1024, "Track 3: Clear", trigger, trackClear)                      /*  94 */ \
    X (1025, "Track 3: Pan", value, trackPan)                            /*  95 */ \
    X (1026, "Track 3: Dice", trigger, trackDice)                        /*  96 */ \
    X (1030, "Track 4: Solo", toggle, trackSolo)                         /*  97 */ \
    X (1031, "Track 4: Mute", toggle, trackMute)                         /*  98 */ \
    X (1032, "Track 4: Volume", value, trackVolume)                      /*  99 */ \
    X (1033, "Track 4: Lock", toggle, trackLock)                         /* 100 */ \
    X (1034, "Track 4: Clear", trigger, trackClear)                      /* 101 */ \
    X (1035, "Track 4: Pan", value, trackPan)                            /* 102 */ \
    X (1036, "Track 4: Dice", trigger, trackDice)                        /* 103 */ \
    X (1040, "Track 5: Solo", toggle, trackSolo)                         /* 104 */ \
    X (1041, "Track 5: Mute", toggle, trackMute)                         /* 105 */ \
    X (1042, "Track 5: Volume", value, trackVolume)                      /* 106 */ \
    X (1043, "Track 5: Lock", toggle, trackLock)                         /* 107 */ \
    X (1044, "Track 5: Clear", trigger, trackClear)                      /* 108 */ \
    X (1045, "Track 5: Pan", value, trackPan)                            /* 109 */ \
    X (1046, "Track 5: Dice", trigger, trackDice)                        /* 110 */ \
    X (1050, "Track 6: Solo", toggle, trackSolo)                         /* 111 */ \
    X (1051, "Track 6: Mute", toggle, trackMute)                         /* 112 */ \
    X (1052, "Track 6: Volume", value, trackVolume)                      /* 113 */ \
    X (1053, "Track 6: Lock", toggle, trackLock)                         /* 114 */ \
    X (1054, "Track 6: Clear", trigger, trackClear)                      /* 115 */ \
    X (1055, "Track 6: Pan", value, trackPan)                            /* 116 */ \
    X (1056, "Track 6: Dice", trigger, trackDice)                        /* 117 */ \
    X (1100, "Master Volume", value, masterVolume)                       /* 118 */ \
    X (1101, "Mixer Reset", trigger, mixerReset)                         /* 119 */ \
    X (2000, "Performance: Stems FX On/Off", toggle, effectsInCue)       /* 120 */ \
    X (2001, "Performance: Stems Hold", toggle, holdCue)                 /* 121 */ \
    X (2010, "Performance: Sequencer Hold", toggle, holdSolo)            /* 122 */ \
    X (2020, "Performance: Remixes Generate", toggle, generateSnapshots) /* 123 */ \
    X (2021, "Performance: Remixes Clear All", toggle, clearSnapshots)   /* 124 */ \
    X (2022, "Performance: Remixes Hold", toggle, holdSnapshot)          /* 125 */ \
    X (2030, "Performance: Quant On/Off", toggle, quantMode)             /* 126 */
// clang-format on
