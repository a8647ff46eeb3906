// The undo and redo commands.
#include "apps/desktop/commands/undo.h"

#include "apps/desktop/undo.h"

namespace tessary::desktop {

namespace {

Result<std::string> label_json(const Result<std::optional<std::string>>& label) {
  if (!label) return label.error();
  if (!*label) return payloads::write_null();
  return payloads::write(payloads::Json(**label));
}

}  // namespace

Result<std::string> cmd_undo(Call& call) { return label_json(run_undo(call.context.state)); }
Result<std::string> cmd_redo(Call& call) { return label_json(run_redo(call.context.state)); }
Result<std::string> cmd_undo_peek(Call& call) { return label_json(undo_peek(call.context.state)); }
Result<std::string> cmd_redo_peek(Call& call) { return label_json(redo_peek(call.context.state)); }

}  // namespace tessary::desktop
