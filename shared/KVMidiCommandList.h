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
    X (0, "Global Dice", Trigger, globalDice)                            /*   0 */ \
    X (1, "Dice Mode: Regular/Remix", Toggle, diceMode)                  /*   1 */ \
    X (2, "Momentary Dice", Trigger, momentaryDice)                      /*   2 */ \
    X (3, "Playback Mode: Performance/Normal", Toggle, performanceMode)  /*   3 */ \
    X (4, "Active Unit", Value, activeUnit)                              /*   4 */ \
    X (5, "Disintegration Toggle", Toggle, disintegration)               /*   5 */ \
    X (6, "Disintegration Counter", Value, disintegrationFactor)         /*   6 */ \
    X (7, "Reset Pattern & Dice Parameters", Trigger, resetAll)          /*   7 */ \
    X (8, "Lock Mode", Toggle, lockMode)                                 /*   8 */ \
    X (9, "Reset Locked Steps & Slices", Trigger, resetLocks)            /*   9 */ \
    X (10, "Snap Range To Grid", Toggle, snapRangeToGrid)                /*  10 */ \
    X (11, "Playback Range Left", Value, rangeStart)                     /*  11 */ \
    X (12, "Playback Range Right", Value, rangeEnd)                      /*  12 */ \
    X (20, "Sequencer: Dice", Trigger, sequencerDice)                    /*  13 */ \
    X (21, "Sequencer: Reset", Trigger, sequencerReset)                  /*  14 */ \
    X (22, "Sequencer: Global Dice Active", Toggle, sequencerDiceActive) /*  15 */ \
    X (23, "Sequencer: Dice Complexity", Value, sequencerComplexity)     /*  16 */ \
    X (24, "Sequencer: Dice Anchor Track", Value, sequencerAnchorTrack)  /*  17 */ \
    X (25, "Sequencer: Infinity Toggle", Toggle, sequencerInfinity)      /*  18 */ \
    X (26, "Sequencer: Infinty Counter", Value, sequencerInfinityFactor) /*  19 */ \
    X (27, "Sequencer: Quantization", Value, quantization)               /*  20 */ \
    X (28, "Sequencer: Shift Left", Trigger, shiftLeft)                  /*  21 */ \
    X (29, "Sequencer: Shift Right", Trigger, shiftRight)                /*  22 */ \
    X (30, "Sequencer: Mono/Poly", Toggle, polyMode)                     /*  23 */ \
    X (31, "Sequencer: Smooth Factor", Value, smooth)                    /*  24 */ \
    X (40, "Re-arrange: Dice", Trigger, unitDice)                        /*  25 */ \
    X (41, "Re-arrange: Reset", Trigger, unitReset)                      /*  26 */ \
    X (42, "Re-arrange: Global Dice Active", Toggle, unitDiceActive)     /*  27 */ \
    X (43, "Re-arrange: Dice Mode Fixed/Range", Toggle, unitDiceMode)    /*  28 */ \
    X (44, "Re-arrange: Dice Fixed Slices", Value, unitFixed)            /*  29 */ \
    X (45, "Re-arrange: Dice Min Slices", Value, unitMin)                /*  30 */ \
    X (46, "Re-arrange: Dice Max Slices", Value, unitMax)                /*  31 */ \
    X (60, "Reverse: Dice", Trigger, unitDice)                           /*  32 */ \
    X (61, "Reverse: Reset", Trigger, unitReset)                         /*  33 */ \
    X (62, "Reverse: Global Dice Active", Toggle, unitDiceActive)        /*  34 */ \
    X (63, "Reverse: Dice Mode Fixed/Range", Toggle, unitDiceMode)       /*  35 */ \
    X (64, "Reverse: Dice Fixed Slices", Value, unitFixed)               /*  36 */ \
    X (65, "Reverse: Dice Min Slices", Value, unitMin)                   /*  37 */ \
    X (66, "Reverse: Dice Max Slices", Value, unitMax)                   /*  38 */ \
    X (80, "Density: Dice", Trigger, unitDice)                           /*  39 */ \
    X (81, "Density: Reset", Trigger, unitReset)                         /*  40 */ \
    X (82, "Density: Global Dice Active", Toggle, unitDiceActive)        /*  41 */ \
    X (83, "Density: Dice Mode Fixed/Range", Toggle, unitDiceMode)       /*  42 */ \
    X (84, "Density: Dice Fixed Slices", Value, unitFixed)               /*  43 */ \
    X (85, "Density: Dice Min Slices", Value, unitMin)                   /*  44 */ \
    X (86, "Density: Dice Max Slices", Value, unitMax)                   /*  45 */ \
    X (87, "Density: Slice Amount", Value, densitySlices)                /*  46 */ \
    X (100, "Volume: Dice", Trigger, unitDice)                           /*  47 */ \
    X (101, "Volume: Reset", Trigger, unitReset)                         /*  48 */ \
    X (102, "Volume: Global Dice Active", Toggle, unitDiceActive)        /*  49 */ \
    X (103, "Volume: Dice Mode Fixed/Range", Toggle, unitDiceMode)       /*  50 */ \
    X (104, "Volume: Dice Fixed Slices", Value, unitFixed)               /*  51 */ \
    X (105, "Volume: Dice Min Slices", Value, unitMin)                   /*  52 */ \
    X (106, "Volume: Dice Max Slices", Value, unitMax)                   /*  53 */ \
    X (120, "Pitch: Dice", Trigger, unitDice)                            /*  54 */ \
    X (121, "Pitch: Reset", Trigger, unitReset)                          /*  55 */ \
    X (122, "Pitch: Global Dice Active", Toggle, unitDiceActive)         /*  56 */ \
    X (123, "Pitch: Dice Mode Fixed/Range", Toggle, unitDiceMode)        /*  57 */ \
    X (124, "Pitch: Dice Fixed Slices", Value, unitFixed)                /*  58 */ \
    X (125, "Pitch: Dice Min Slices", Value, unitMin)                    /*  59 */ \
    X (126, "Pitch: Dice Max Slices", Value, unitMax)                    /*  60 */ \
    X (127, "Pitch: Style", Value, pitchMode)                            /*  61 */ \
    X (128, "Pitch: Scale", Value, pitchScale)                           /*  62 */ \
    X (129, "Pitch: Fit To Scale", Trigger, fitToScale)                  /*  63 */ \
    X (500, "Track Selector [ALL/1-6]", Value, activeTrack)              /*  64 */ \
    X (510, "Active Track: Sample Dice", Trigger, sampleDice)            /*  65 */ \
    X (511, "Active Track: Previous Sample", Trigger, previousSample)    /*  66 */ \
    X (512, "Active Track: Next Sample", Trigger, nextSample)            /*  67 */ \
    X (520, "Active Track: Pitch", Value, pitch)                         /*  68 */ \
    X (530, "Active Track: Offset Left", Trigger, offsetLeft)            /*  69 */ \
    X (531, "Active Track: Offset Right", Trigger, offsetRight)          /*  70 */ \
    X (540, "Active Track: Trim On/Off", Toggle, trim)                   /*  71 */ \
    X (550, "Active Track: Stretch Factor", Value, trackFactor)          /*  72 */ \
    X (560, "Active Track: Slicer", Value, slicer)                       /*  73 */ \
    X (570, "Active Track: Infinity Toggle", Toggle, infinity)           /*  74 */ \
    X (571, "Active Track: Infinty Counter", Value, infinityFactor)      /*  75 */ \
    X (1000, "Track 1: Solo", Toggle, trackSolo)                         /*  76 */ \
    X (1001, "Track 1: Mute", Toggle, trackMute)                         /*  77 */ \
    X (1002, "Track 1: Volume", Value, trackVolume)                      /*  78 */ \
    X (1003, "Track 1: Lock", Toggle, trackLock)                         /*  79 */ \
    X (1004, "Track 1: Clear", Trigger, trackClear)                      /*  80 */ \
    X (1005, "Track 1: Pan", Value, trackPan)                            /*  81 */ \
    X (1006, "Track 1: Dice", Trigger, trackDice)                        /*  82 */ \
    X (1010, "Track 2: Solo", Toggle, trackSolo)                         /*  83 */ \
    X (1011, "Track 2: Mute", Toggle, trackMute)                         /*  84 */ \
    X (1012, "Track 2: Volume", Value, trackVolume)                      /*  85 */ \
    X (1013, "Track 2: Lock", Toggle, trackLock)                         /*  86 */ \
    X (1014, "Track 2: Clear", Trigger, trackClear)                      /*  87 */ \
    X (1015, "Track 2: Pan", Value, trackPan)                            /*  88 */ \
    X (1016, "Track 2: Dice", Trigger, trackDice)                        /*  89 */ \
    X (1020, "Track 3: Solo", Toggle, trackSolo)                         /*  90 */ \
    X (1021, "Track 3: Mute", Toggle, trackMute)                         /*  91 */ \
    X (1022, "Track 3: Volume", Value, trackVolume)                      /*  92 */ \
    X (1023, "Track 3: Lock", Toggle, trackLock)                         /*  93 */ \
    X (1024, "Track 3: Clear", Trigger, trackClear)                      /*  94 */ \
    X (1025, "Track 3: Pan", Value, trackPan)                            /*  95 */ \
    X (1026, "Track 3: Dice", Trigger, trackDice)                        /*  96 */ \
    X (1030, "Track 4: Solo", Toggle, trackSolo)                         /*  97 */ \
    X (1031, "Track 4: Mute", Toggle, trackMute)                         /*  98 */ \
    X (1032, "Track 4: Volume", Value, trackVolume)                      /*  99 */ \
    X (1033, "Track 4: Lock", Toggle, trackLock)                         /* 100 */ \
    X (1034, "Track 4: Clear", Trigger, trackClear)                      /* 101 */ \
    X (1035, "Track 4: Pan", Value, trackPan)                            /* 102 */ \
    X (1036, "Track 4: Dice", Trigger, trackDice)                        /* 103 */ \
    X (1040, "Track 5: Solo", Toggle, trackSolo)                         /* 104 */ \
    X (1041, "Track 5: Mute", Toggle, trackMute)                         /* 105 */ \
    X (1042, "Track 5: Volume", Value, trackVolume)                      /* 106 */ \
    X (1043, "Track 5: Lock", Toggle, trackLock)                         /* 107 */ \
    X (1044, "Track 5: Clear", Trigger, trackClear)                      /* 108 */ \
    X (1045, "Track 5: Pan", Value, trackPan)                            /* 109 */ \
    X (1046, "Track 5: Dice", Trigger, trackDice)                        /* 110 */ \
    X (1050, "Track 6: Solo", Toggle, trackSolo)                         /* 111 */ \
    X (1051, "Track 6: Mute", Toggle, trackMute)                         /* 112 */ \
    X (1052, "Track 6: Volume", Value, trackVolume)                      /* 113 */ \
    X (1053, "Track 6: Lock", Toggle, trackLock)                         /* 114 */ \
    X (1054, "Track 6: Clear", Trigger, trackClear)                      /* 115 */ \
    X (1055, "Track 6: Pan", Value, trackPan)                            /* 116 */ \
    X (1056, "Track 6: Dice", Trigger, trackDice)                        /* 117 */ \
    X (1100, "Master Volume", Value, masterVolume)                       /* 118 */ \
    X (1101, "Mixer Reset", Trigger, mixerReset)                         /* 119 */ \
    X (2000, "Performance: Stems FX On/Off", Toggle, effectsInCue)       /* 120 */ \
    X (2001, "Performance: Stems Hold", Toggle, holdCue)                 /* 121 */ \
    X (2010, "Performance: Sequencer Hold", Toggle, holdSolo)            /* 122 */ \
    X (2020, "Performance: Remixes Generate", Toggle, generateSnapshots) /* 123 */ \
    X (2021, "Performance: Remixes Clear All", Toggle, clearSnapshots)   /* 124 */ \
    X (2022, "Performance: Remixes Hold", Toggle, holdSnapshot)          /* 125 */ \
    X (2030, "Performance: Quant On/Off", Toggle, quantMode)             /* 126 */
// clang-format on
