#pragma once
// The executor of the commands aimed at the layout itself (weather, sky,
// ticker, terrain, crossing groups, common status values, calls of other
// ATS). The simulation runtime installs it at start-up; until then the
// layout's commands are taken from its queue and do nothing.
#include <cstdint>

class CKZRDocument;
struct ATSRunCommand;

class CLayoutCommandExecutor {
public:
    virtual ~CLayoutCommandExecutor() = default;
    virtual void ExecLayoutCommand(CKZRDocument& document, const ATSRunCommand& command, std::int32_t value) {}
};

// The installed executor (never null). Null puts the default back; the
// caller keeps ownership.
CLayoutCommandExecutor& LayoutCommandExecutor();
void SetLayoutCommandExecutor(CLayoutCommandExecutor* executor);
