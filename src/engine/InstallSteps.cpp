#include "engine/InstallSteps.h"

bool AwaitInstallGoAhead(UpdateOperations& operations)
{
    // Only "install now" installs; a wake-up without an answer asks again.
    for (;;) {
        const int32_t answer = operations.Ask(IDS_DOWNLOAD_SUCCEEDED, {});
        if (answer == ANSWER_CONTINUE)
            return true;
        if (answer == ANSWER_STOP)
            return false;
        // Postponed: a click on the tray icon wakes the run, which asks again.
        if (answer == ANSWER_LATER && operations.Ask(IDS_UPDATE_LATER, {}) == ANSWER_STOP)
            return false;
    }
}

bool WaitForSuiteToClose(UpdateOperations& operations, const UpdateContext& context)
{
    bool enumerated = true;
    while (operations.IsSuiteRunning(context, enumerated)) {
        if (operations.Ask(IDS_SUITE_RUNNING, {}) != ANSWER_CONTINUE)
            return false;
    }
    if (!enumerated) {
        operations.Publish(IDS_SUITE_CHECK_FAILED);
        return false;
    }
    return true;
}

namespace {

void RollBack(UpdateOperations& operations)
{
    operations.Publish(IDS_ROLLING_BACK);
    operations.RollBackInstall();
    operations.Ask(IDS_REMOVE_OLD_FILES_FAILED, {});
}

} // namespace

void Install(UpdateOperations& operations, UpdateContext& context, const std::vector<PlannedFile>& plan)
{
    if (!operations.BeginInstall(context, plan)) {
        operations.Publish(IDS_DISABLE_SUITE_FAILED);
        return;
    }
    if (!operations.RunInstallPhase(InstallPhase::Disable)) {
        operations.RollBackInstall();
        operations.Publish(IDS_DISABLE_SUITE_FAILED);
        return;
    }
    operations.Publish(IDS_REMOVING_OLD_FILES);
    if (!operations.RunInstallPhase(InstallPhase::BackUp)) {
        RollBack(operations);
        return;
    }
    // The backups stay until every new file and both version files are in place.
    operations.Publish(IDS_REPLACING_FILES);
    if (!operations.RunInstallPhase(InstallPhase::Install) || !operations.RunInstallPhase(InstallPhase::Commit)) {
        RollBack(operations);
        return;
    }
    operations.Publish(operations.FinishInstall() ? IDS_UPDATE_SUCCEEDED : IDS_ENABLE_SUITE_FAILED);
}
