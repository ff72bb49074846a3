/*
 * Holds one record per command and lets an incoming message either rewrite the record being learnt
 * or run a command. Learning goes through the same number setters as direct edits, so both take a
 * number from its earlier holder and notify the listeners. Those setters lock again inside the
 * message's own lock, which works because the lock is recursive. The table is also packed into a
 * byte record for the settings and read back by command id.
 */
#include "control/midi/KVMidiMapping.h"

#include "engine/base/KVByteRecord.h"

KVMidiMapping::KVMidiMapping (KVMidiCommandTarget& owner) : manager (owner)
{
    for (int i = 0; i < numCommands; ++i)
        controllers[(size_t)i] = initialRecord (i);
}

KVMidiMapping::Controller KVMidiMapping::initialRecord (int index)
{
    // 255 means unassigned: MIDI numbers end at 127, so no message can carry it.
    return { KVGlobal::midiCommands[(size_t)index].id, 1, 255, 255 };
}

// While a command is selected, a message that cannot be learnt is dropped, not dispatched.
void KVMidiMapping::handleMessage (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);

    if (learnIndex >= 0)
        learn (message);
    else
        dispatch (message);
}

void KVMidiMapping::setEditor (KVMidiFlashTarget* newEditor)
{
    const juce::ScopedLock sl (lock);
    editor = newEditor;
    flashes.setTarget (newEditor);
}

void KVMidiMapping::postFlash (KVMidiButton button, uint8_t index) noexcept
{
    if (editor != nullptr)
        flashes.postFlash (button, index);
}

void KVMidiMapping::postMomentary (bool on) noexcept
{
    if (editor != nullptr)
        flashes.postMomentary (on);
}

// The learn index stays set, so a further usable message overwrites the assignment.
void KVMidiMapping::learn (const juce::MidiMessage& message)
{
    const auto index = (uint16_t)learnIndex;
    auto& record = controllers[index];
    const auto modeBefore = record.mode;
    bool numberChanged = false;

    if (message.isController())
    {
        // Set before the number, so that the setter's notice already carries the new mode.
        record.mode = 1;
        const auto number = (uint8_t)message.getControllerNumber();
        numberChanged = record.cc != number;
        setControllerCC (index, number);
    }
    else if (message.isNoteOn (false) && KVGlobal::midiCommands[index].acceptsNote())
    {
        // A note-on with velocity 0 counts as a release and does not get here.
        record.mode = 0;
        const auto number = (uint8_t)message.getNoteNumber();
        numberChanged = record.note != number;
        setControllerNote (index, number);
    }
    else
    {
        return;
    }

    // A mode switch onto a number the record already held is still a change to show.
    if (record.mode != modeBefore && !numberChanged)
        listeners.call (&Listener::midiControllerUpdated, index, record);
}

// The early return also keeps a record from being found as its own earlier holder. If row 2 holds
// 7 and row 5 is given 7, row 2 drops to 255 and is notified, then row 5. The search ignores the
// mode, so a record in note mode loses its stored controller too.
void KVMidiMapping::setControllerCC (uint16_t index, uint8_t cc)
{
    if (!isValidIndex (index) || controllers[index].cc == cc)
        return;

    const juce::ScopedLock sl (lock);

    // Many records may share 255, so clearing takes it from nobody.
    if (cc != 255)
    {
        for (uint16_t i = 0; i < numCommands; ++i)
        {
            if (controllers[i].cc == cc)
            {
                controllers[i].cc = 255;
                listeners.call (&Listener::midiControllerUpdated, i, controllers[i]);
                break;
            }
        }
    }

    controllers[index].cc = cc;
    listeners.call (&Listener::midiControllerUpdated, index, controllers[index]);
}

// Notes are kept apart from controllers: note 60 and controller 60 can belong to different
// commands.
void KVMidiMapping::setControllerNote (uint16_t index, uint8_t note)
{
    if (!isValidIndex (index) || controllers[index].note == note)
        return;

    const juce::ScopedLock sl (lock);

    if (note != 255)
    {
        for (uint16_t i = 0; i < numCommands; ++i)
        {
            if (controllers[i].note == note)
            {
                controllers[i].note = 255;
                listeners.call (&Listener::midiControllerUpdated, i, controllers[i]);
                break;
            }
        }
    }

    controllers[index].note = note;
    listeners.call (&Listener::midiControllerUpdated, index, controllers[index]);
}

// Both numbers stay stored, so switching back restores the earlier assignment.
void KVMidiMapping::setControllerMode (uint16_t index, bool ccMode)
{
    if (!isValidIndex (index) || (controllers[index].mode == 1) == ccMode)
        return;

    const juce::ScopedLock sl (lock);
    controllers[index].mode = ccMode ? 1 : 0;
    listeners.call (&Listener::midiControllerUpdated, index, controllers[index]);
}

void KVMidiMapping::resetController (uint16_t index)
{
    if (!isValidIndex (index))
        return;

    const juce::ScopedLock sl (lock);
    controllers[index] = initialRecord (index);
    listeners.call (&Listener::midiControllerUpdated, index, controllers[index]);
}

void KVMidiMapping::reset()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < numCommands; ++i)
        controllers[(size_t)i] = initialRecord (i);

    listeners.call (&Listener::midiMappingUpdated);
}

void KVMidiMapping::setLearnIndex (int16_t index)
{
    if (index == learnIndex)
        return;

    const juce::ScopedLock sl (lock);
    learnIndex = isValidIndex (index) ? index : (int16_t)-1;
}

juce::String KVMidiMapping::serialize() const
{
    // Must match the five bytes written per record below, and the offsets deserialize() reads.
    juce::MemoryBlock bytes (recordBytes * (size_t)numCommands, true);
    auto* d = static_cast<uint8_t*> (bytes.getData());

    for (const auto& c : controllers)
    {
        *d++ = (uint8_t)(c.id & 0xff);
        *d++ = (uint8_t)(c.id >> 8);
        *d++ = c.mode;
        *d++ = c.cc;
        *d++ = c.note;
    }

    return KVByteRecord::encode (bytes);
}

void KVMidiMapping::deserialize (const juce::String& text)
{
    juce::MemoryBlock bytes;

    if (!KVByteRecord::decodeUpTo (text, maxRecordBytes, bytes))
        return;

    const auto* d = static_cast<const uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    int nextRow = 0;

    // A cut-off last record still counts if its id is complete: with 8 bytes, the second record
    // sets only the mode and keeps its controller and note.
    for (size_t pos = 0; pos + 2 <= size; pos += recordBytes)
    {
        const auto id = (uint16_t)(d[pos] | (d[pos + 1] << 8));

        // Records usually follow the table order: try the row after the last one first.
        int row = -1;

        if (nextRow < numCommands && controllers[(size_t)nextRow].id == id)
            row = nextRow;
        else
            for (int i = 0; i < numCommands && row < 0; ++i)
                if (controllers[(size_t)i].id == id)
                    row = i;

        // An unknown id is skipped without moving the expected row.
        if (row < 0)
            continue;

        auto& record = controllers[(size_t)row];

        if (pos + 2 < size)
            record.mode = d[pos + 2];
        if (pos + 3 < size)
            record.cc = d[pos + 3];
        if (pos + 4 < size)
            record.note = d[pos + 4];

        nextRow = row + 1;
    }

    listeners.call (&Listener::midiMappingUpdated);
}
