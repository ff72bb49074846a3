// Tavorin's own declaration of the two VST2 state-chunk records that JUCE's VST3 client
// uses when the plug-in keeps VST2-compatible class identifiers: the bank record that
// wraps the plug-in's opaque state, and the program record. Every integer field is
// stored big-endian by the writer; the layout is fixed by files already in hosts' projects.
//
// JUCE includes this file inside its own namespace, so it declares only plain types.
#pragma once

/** Bank record ("CcnK" ... "FBCh"): a 160-byte header followed by the opaque chunk. */
struct fxBank
{
    int chunkMagic;     // "CcnK"
    int byteSize;       // size of the record after this field
    int fxMagic;        // "FBCh" for an opaque chunk
    int version;        // 1 or 2
    int fxID;           // plug-in id
    int fxVersion;      // plug-in version
    int numPrograms;
    int currentProgram; // version 2 only
    char future[124];   // reserved, zero

    union
    {
        struct
        {
            int size;      // chunk byte count
            char chunk[8]; // chunk bytes follow (variable length)
        } data;
    } content;
};

/** Program record ("CcnK" ... "FxCk" or "FPCh"). */
struct fxProgram
{
    int chunkMagic;   // "CcnK"
    int byteSize;     // size of the record after this field
    int fxMagic;      // "FxCk" for parameters, "FPCh" for an opaque chunk
    int version;
    int fxID;
    int fxVersion;
    int numParams;
    char prgName[28];

    union
    {
        float params[1];

        struct
        {
            int size;
            char chunk[8];
        } data;
    } content;
};

static_assert (sizeof (int) == 4, "chunk records use 32-bit fields");
static_assert (__builtin_offsetof (fxBank, content) + sizeof (int) == 160, "the bank header is 160 bytes");
