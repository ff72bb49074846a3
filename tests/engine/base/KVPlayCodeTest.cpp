// The play path's code is found by name in the module's own symbol table (this test executable's:
// the engine is linked into it), within the bound a stopped block's reads keep to.
#include "engine/base/KVPlayCode.h"

#include <gtest/gtest.h>

TEST (PlayCode, FindsThePlayPathsFunctionsWithinItsBound)
{
    KVPlayCode::fetch (0); // before find: nothing, and no fault
    KVPlayCode::find();
    KVPlayCode::find(); // once per process
    const auto lines = KVPlayCode::lines();
    // The track, the sequencer, the stretcher's rings and the units run some hundred functions.
    EXPECT_GT (lines, 200u);
    EXPECT_LE (lines, KVPlayCode::mostLines);
    for (std::uint32_t turn = 0; turn < 2 * KVPlayCode::stepsPerRound; ++turn)
        KVPlayCode::fetch (turn);
}
