// The journal of an install: its plan, written and flushed before the first
// change, then one record per step done. UTF-16 text, a line per record.
#pragma once
#include "engine/InstallPlan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct JournalRecord {
    InstallPlan plan;
    size_t done = 0; // steps known to be complete; the next one may be half done
    // Once a rollback has begun: the steps from this index on are undone; the
    // one before it may be half undone.
    std::optional<size_t> undoneFrom;
    // The length of the complete records: a record cut short after them is dropped before more are written.
    size_t completeBytes = 0;
};

// The plan, ending in a record that it is complete.
std::vector<uint8_t> EncodeJournalPlan(const InstallPlan& plan);
// The record that the first `done` steps are complete.
std::vector<uint8_t> EncodeJournalProgress(size_t done);
// The record that the steps from `undoneFrom` on are undone.
std::vector<uint8_t> EncodeJournalRollback(size_t undoneFrom);

// The journal in `bytes`; none when its plan is not complete and well-formed
// (then no change was made). A last record cut short is ignored.
std::optional<JournalRecord> DecodeJournal(const std::vector<uint8_t>& bytes);

// Whether every path of the plan lies inside `suiteRoot` or `workDir`, with no
// "." or ".." among its names: a journal that names anything else is not ours.
bool StaysWithin(const InstallPlan& plan, const std::wstring& suiteRoot, const std::wstring& workDir);
