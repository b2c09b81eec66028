// Follows a run's download: its bytes and share to the window, and how it ended.
#pragma once
#include "engine/FetchPlan.h"
#include "engine/UpdateRun.h"

class DownloadWatch : public FetchWatcher {
public:
    DownloadWatch(UpdateOperations& operations, UpdateContext& context, const std::vector<PlannedFile>& plan);

    void Received(uint64_t bytes) override;
    // Counts a verified file and publishes the share; false at the first file
    // that is not verified, or once the run is to stop.
    bool Settled(size_t index, const FetchResult& result) override;

    // The outcome of the first file that was not verified; Verified when there was none.
    FileOutcome Ended() const { return m_ended; }

private:
    UpdateOperations& m_ops;
    UpdateContext& m_context;
    DownloadShare m_share;
    FileOutcome m_ended = FileOutcome::Verified;
};
