// The small commands that reach outside the ledger (help pages, opening a file, a file check,
// the sidebar report), and files handed to the program by a second start.
#pragma once

#include <string>
#include <vector>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// The maker's site base (path "/tessary/"), set by the build.
std::string site_base();
// "Tessary {version} on Linux ({architecture})".
std::string program_description();
// Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);
// The site page of the contact form with the program description filled in:
// "contact.html?topic=problem&app=" and the encoded description.
std::string feedback_page();

// Opens a page of the site in the default browser. Io: the browser could not be started.
Result<void> open_site_page(std::string_view page);
// Opens a file with its associated program. Invalid "{path} is not there" unless `path` names
// an existing file that is neither a folder nor a link; Io: the program could not be started.
Result<void> open_in_explorer(const std::string& path);
// true when `path` names an existing file that is neither a folder nor a link.
bool is_plain_file(const std::string& path);

// The first argument after the program's own path that ends (ASCII case aside) in ".qif",
// ".qfx" or ".ofx" and names an existing plain file, spelled as given; nothing otherwise.
std::optional<std::string> find_import_file(const std::vector<std::string>& args);
// A second start handed over its command line: keep its import file in opened_file (replacing
// one not yet collected), send "open-file" when there was one, and bring the window forward.
void handle_opened_files(CommandContext& context, const std::vector<std::string>& args);

// Command bodies.
Result<std::string> cmd_set_sidebar_shown(Call& call);
Result<std::string> cmd_send_feedback(Call& call);
Result<std::string> cmd_open_path(Call& call);
Result<std::string> cmd_path_exists(Call& call);
Result<std::string> cmd_open_help(Call& call);
Result<std::string> cmd_open_quicken_guide(Call& call);
Result<std::string> cmd_take_opened_file(Call& call);

}  // namespace tessary::desktop
