/*
 * Relays a run's fetching to the window: bytes pass through a DownloadShare and are published at
 * once, and each verified file advances the context's download cursor.
 */
#include "engine/DownloadWatch.h"

DownloadWatch::DownloadWatch(UpdateOperations& operations, UpdateContext& context,
                             const std::vector<PlannedFile>& plan)
    : m_ops(operations), m_context(context), m_share(plan)
{
}

void DownloadWatch::Received(uint64_t bytes)
{
    m_share.Received(bytes);
    m_ops.PublishBytes(m_share.FetchedBytes(), m_share.TotalBytes());
}

bool DownloadWatch::Settled(size_t index, const FetchResult& result)
{
    // A failed or refused file is recorded and ends the fetching without being counted.
    if (result.outcome != FileOutcome::Verified) {
        m_ended = result.outcome;
        return false;
    }
    // Counted before the stop check, so a stopped run still records this file.
    ++m_context.downloadCursor;
    m_share.Settled(index, result);
    if (m_ops.StopRequested())
        return false;
    m_ops.PublishProgress(IDS_DOWNLOAD_PROGRESS, m_share.Percent());
    return true;
}
