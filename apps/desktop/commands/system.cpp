// The small commands and browser links, and files handed over by a second start.
#include "apps/desktop/commands/system.h"

#include <sys/stat.h>

#include "apps/desktop/shell/launch.h"
#include "apps/desktop/version/version.h"
#include "core/base/http.h"

#ifndef TESSARY_SITE_BASE
#define TESSARY_SITE_BASE "https://tessary.app/tessary/"
#endif

namespace tessary::desktop {

std::string site_base() { return TESSARY_SITE_BASE; }

std::string program_description() {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#else
  const char* arch = "unknown";
#endif
  return "Tessary " + program_version() + " on Linux (" + arch + ")";
}

std::string percent_encode(std::string_view text) { return http::percent_encode(text); }

std::string feedback_page() { return "contact.html?topic=problem&app=" + percent_encode(program_description()); }

Result<void> open_site_page(std::string_view page) {
  return shell::open_with_desktop(site_base() + std::string(page));
}

bool is_plain_file(const std::string& path) {
  struct stat st {};
  // stat follows links: a link to a file counts as that file, a dangling one as nothing.
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

Result<void> open_in_explorer(const std::string& path) {
  if (!is_plain_file(path)) return CoreError::invalid(path + " is not there");
  return shell::open_with_desktop(path);
}

std::optional<std::string> find_import_file(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string lower = args[i];
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.size() < 4) continue;
    std::string_view ending = std::string_view(lower).substr(lower.size() - 4);
    if (ending != ".qif" && ending != ".qfx" && ending != ".ofx") continue;
    if (is_plain_file(args[i])) return args[i];
  }
  return std::nullopt;
}

void handle_opened_files(CommandContext& context, const std::vector<std::string>& args) {
  if (auto path = find_import_file(args)) {
    if (auto slot = context.state.opened_file.lock()) {
      **slot = *path;
    }  // a poisoned slot drops the path; the page is still told
    context.shell.emit("open-file", nullptr);
  }
  context.shell.bring_forward();
}

// ---- command bodies ----

namespace {

Result<std::string> null_or_error(const Result<void>& done) {
  if (!done) return done.error();
  return payloads::write_null();
}

}  // namespace

Result<std::string> cmd_set_sidebar_shown(Call& call) {
  // Nothing on the native side depends on the sidebar; the argument is still read so that a
  // malformed call is reported.
  TRY(call.args.boolean("shown"));
  return payloads::write_null();
}

Result<std::string> cmd_send_feedback(Call&) { return null_or_error(open_site_page(feedback_page())); }

Result<std::string> cmd_open_path(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  return null_or_error(open_in_explorer(path));
}

Result<std::string> cmd_path_exists(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  return is_plain_file(path) ? std::string("true") : std::string("false");
}

Result<std::string> cmd_open_help(Call&) { return null_or_error(open_site_page("support.html")); }

Result<std::string> cmd_open_quicken_guide(Call&) {
  return null_or_error(open_site_page("moving-from-quicken.html"));
}

Result<std::string> cmd_take_opened_file(Call& call) {
  std::optional<std::string> taken;
  {
    ASSIGN_OR_RETURN(auto slot, call.context.state.opened_file.lock());
    taken = std::exchange(*slot, std::nullopt);
  }
  if (!taken) return payloads::write_null();
  return payloads::write(payloads::Json(*taken));
}

}  // namespace tessary::desktop
