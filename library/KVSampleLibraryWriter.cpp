#include "library/KVSampleLibraryWriter.h"

#include "shared/KVStateXml.h"

#include <utility>

/** Writes the newest waiting document until none waits. Not named: cancelling jobs by name never
    drops a library write. */
class KVSampleLibraryWriter::WriteJob : public juce::ThreadPoolJob
{
public:
    explicit WriteJob (std::shared_ptr<State> s) : juce::ThreadPoolJob ({}), state (std::move (s)) {}

    ~WriteJob() override
    {
        // Removed from the queue before it ran: the next request must schedule a new job.
        const std::lock_guard<std::mutex> l (state->queueLock);
        if (state->scheduled == this)
            state->scheduled = nullptr;
    }

    JobStatus runJob() override
    {
        for (;;)
        {
            std::unique_ptr<juce::XmlElement> document;
            {
                const std::lock_guard<std::mutex> l (state->queueLock);
                document = std::move (state->pending);
                if (document == nullptr)
                {
                    state->scheduled = nullptr;
                    return jobHasFinished;
                }
            }
            state->writeNow (*document);
        }
    }

private:
    std::shared_ptr<State> state;
};

void KVSampleLibraryWriter::State::writeNow (const juce::XmlElement& document)
{
    const std::lock_guard<std::mutex> l (writeLock);
    if (KVStateXml::writeDocument (document, target))
    {
        ++writes;
        failing = false;
        return;
    }

    ++failures;
    // Once per run of failures: a full disk fails every write until space is freed.
    if (!std::exchange (failing, true) && popups != nullptr)
        popups->addPopupMessage (KVPopupType::libraryWriteFailed, target.getFullPathName(), nullptr);
}

KVSampleLibraryWriter::KVSampleLibraryWriter (vek::ThreadPool& poolToUse, juce::File file, KVPopupService* popups)
    : pool (poolToUse), state (std::make_shared<State> (std::move (file), popups))
{
}

KVSampleLibraryWriter::~KVSampleLibraryWriter()
{
    std::unique_ptr<juce::XmlElement> document;
    {
        const std::lock_guard<std::mutex> l (state->queueLock);
        document = std::move (state->pending);
    }

    if (document != nullptr)
        state->writeNow (*document);
}

void KVSampleLibraryWriter::write (std::unique_ptr<juce::XmlElement> document)
{
    if (document == nullptr)
        return;

    WriteJob* job = nullptr;
    {
        const std::lock_guard<std::mutex> l (state->queueLock);
        state->pending = std::move (document);
        if (state->scheduled != nullptr)
            return; // the job that is queued or running takes this document next

        job = new WriteJob (state);
        state->scheduled = job;
    }
    pool.addJob (job, true);
}

bool KVSampleLibraryWriter::isIdle() const
{
    const std::lock_guard<std::mutex> l (state->queueLock);
    return state->pending == nullptr && state->scheduled == nullptr;
}
