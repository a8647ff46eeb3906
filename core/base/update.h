// Program updates: read the update manifest, compare versions, download the package with progress
// and its minisign signature checked, and start the package's installer.
//
// The flow has three steps that the page asks for one at a time (check, download, install);
// PendingUpdate keeps what lies between them. The desktop commands only read their arguments, call
// one PendingUpdate function and turn its Result into JSON; ending the process after a successful
// install is the command's last step, never this module's. Texts of failures are the user's
// message as they stand (CoreError::Invalid); the page sorts them by words they contain
// ("signature", the status code, "sending request").
//
// On Linux a package is a gzip-compressed tar archive whose top folder holds an executable
// "install"; that installer receives "--update" followed by the program's own arguments, and
// TESSARY_PROGRAM in its environment naming the running program, whose installation it replaces.
// Nothing downloaded reaches the disk before its signature has been verified.
//
// All functions are safe on any thread; PendingUpdate guards its own state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tessary::update {

// ---- versions ----

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
struct Version {
  std::uint64_t major = 0;         // first number
  std::uint64_t minor = 0;         // second number
  std::uint64_t patch = 0;         // third number
  std::vector<std::string> pre;    // pre-release identifiers ("rc", "1"); empty for a release
  std::vector<std::string> build;  // build metadata identifiers; empty when none
};

// Reads a semantic version: three numbers without leading zeros, then optional "-" pre-release
// and "+" build identifiers (ASCII letters, digits and "-", none empty).
// Invalid "'{text}' is not a semantic version" otherwise.
Result<Version> parse_version(std::string_view text);

// Orders versions: the three numbers left to right, then the pre-release (a version without one
// is greater; identifiers compared pairwise, numbers numerically and below words, a longer list
// greater when all shared ones are equal), then the build metadata in the same way except that no
// build metadata is the smallest. Returns <0, 0 or >0.
int compare_versions(const Version& a, const Version& b);

// ---- signatures ----

// Checks `data` against a minisign signature with a minisign public key.
//   public_key: Base64 of a whole minisign public-key file (comment line and key line);
//   signature:  Base64 of a whole minisign signature file (four lines).
// Both the pure ("Ed") and the prehashed ("ED", BLAKE2b-512 of the data) forms are accepted; the
// trusted comment's global signature is checked too.
// Invalid, with the verifier's text:
//   "Invalid encoding in minisign data"  - either text is not Base64 or not in minisign's form;
//   "The signature was created with a different key than the one provided" - key ids differ;
//   "The signature verification failed" - the data or the trusted comment do not match.
Result<void> verify_minisign(std::string_view data, std::string_view public_key,
                             std::string_view signature);

// ---- manifest ----

// The updater's settings; all are settings of the build or of the program, none is built in.
struct UpdaterConfig {
  std::string site_base;          // the maker's site, "https://HOST/tessary/" (ends in "/")
  std::string public_key;         // Base64 of the minisign public-key file packages are signed with
  std::string current_version;    // the program's own version, a semantic version
  std::vector<std::string> args;  // the program's command-line arguments, handed to the installer
  std::string program;            // the running program's executable, handed to the installer;
                                  // empty: the installer's default installation
  std::string ca_file;            // PEM file of trusted authorities; empty: the system's store
};

// One package for this platform, as the manifest names it.
struct UpdateRecord {
  std::string version;                  // the offered version, as the manifest writes it
  std::optional<std::string> notes;     // the release notes; nullopt when the manifest has none
  std::optional<std::string> pub_date;  // publication time (RFC 3339) as written; may be absent
  std::string url;                      // the package's address
  std::string signature;                // Base64 of the package's minisign signature file
  UpdaterConfig config;                 // the settings the record was made with
};

// The manifest's address: the site base, "updates/latest", "-test" when `test`, ".json".
std::string manifest_url(std::string_view site_base, bool test);

// The platform keys looked up in the manifest's "platforms", most specific first:
// "linux-{arch}-tar" then "linux-{arch}" ({arch} "x86_64" or "aarch64").
std::vector<std::string> platform_keys();

// Reads a manifest body into the record for this platform (config left empty).
// Invalid: "the update manifest is not valid JSON"; "the update manifest is not a JSON object";
// "the update manifest has no \"version\""; the version's parse error; "the update manifest names
// no package for {platform}"; "the update manifest's package has no \"url\"" (or "signature").
Result<UpdateRecord> parse_manifest(std::string_view body);

// Fetches the manifest (GET, "Accept: application/json", https only) and decides. Sends the
// updater's own User-Agent, "tessary-updater/{current_version}".
// Returns the record when the manifest's version is greater than config.current_version;
// nullopt when the server answers 204 or the version is equal or older.
// Invalid: "only https addresses are accepted: {url}"; the HTTP client's "error sending request
// ..." text; "Could not fetch a valid release JSON from the remote" for a status outside 200-299;
// parse_manifest's texts; the program's own version unreadable.
Result<std::optional<UpdateRecord>> check(const UpdaterConfig& config, bool test);

// ---- download ----

// Called once per received piece of the package: bytes received so far (growing) and the size
// from "Content-Length" (nullopt when missing or not an unsigned decimal number).
using ProgressFn = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Downloads the record's package into memory (GET, "Accept: application/octet-stream", https
// only), reporting progress, then verifies it against record.signature with the configured key.
// Returns the package's bytes.
// Invalid: "only https addresses are accepted: {url}"; "Download request failed with status:
// {code} {reason}" ("<unknown status code>" for a code without a standard phrase); the HTTP
// client's texts (a transfer that breaks off); verify_minisign's texts.
Result<std::string> download(const UpdateRecord& record, const ProgressFn& on_progress);

// ---- install ----

// The caller's part of an install.
struct InstallHooks {
  std::function<void()> before_start;  // the clean-up that precedes an exit (free the page's
                                       // resources, hide the window); may be empty
};

// Whether an update's installer can replace the program at `program`: it replaces only an
// installation that it made itself (an unpacked package's ./install), which it records in
// share/tessary-install/installed-files of the folder above the program's bin/. A copy put in
// place otherwise (the Debian package under /usr, a program run where it was built) is updated
// the way it was installed, and the installer would refuse it only after this program had
// closed its ledger and ended. A program path ending " (deleted)" (its file replaced while it
// runs) counts without that ending; an empty path (not known) is not judged here.
// Invalid, when the record is missing: "this copy of Tessary ({folder}) was not installed by
// ./install, so it cannot replace itself: it is updated by installing the next package the way
// it was installed (for the Debian package, sudo apt install ./tessary_VERSION_ARCH.deb)".
Result<void> check_installable(std::string_view program);

// Starts the package's installer and returns its process id; the caller then ends the process
// with exit code 0 (the installer runs on in its own session). When the installer cannot be
// started, before_start has already run: the caller shows its window again.
// Steps: verify `package` again (so that unverified bytes never reach the disk), write it into a
// new private folder (mode 0700) in the temporary folder, unpack it there with tar, run
// hooks.before_start, then start "{folder}/install --update {args...}" without a shell, with
// TESSARY_PROGRAM={config.program} added to (or replacing it in) our environment.
// Invalid: verify_minisign's texts; "the update package could not be unpacked: {reason}";
// "the update package holds no installer 'install'"; "the installer could not be started:
// {system's text}". Io: the temporary folder or the package file could not be made. On failure
// the folder is removed again.
Result<pid_t> install(const UpdateRecord& record, const std::string& package,
                      const InstallHooks& hooks);

// ---- the state between the steps ----

// The offered update and the verified package, each behind its own lock. No lock is held while
// the network is used or the installer is started, so the steps may overlap.
//
//   state (update, bytes)   reached by
//   (empty, empty)          start; a check that finds no newer version
//   (record, empty)         a check that offers one; a failed download; a failed install
//   (record, package)       a download that succeeds
//
// A failed check or download changes nothing.
class PendingUpdate {
 public:
  // Runs check(); on success replaces the record with the outcome and empties the package.
  // Returns the offered record or nullopt; check()'s failures, state unchanged.
  Result<std::optional<UpdateRecord>> run_check(const UpdaterConfig& config, bool test);

  // Downloads the recorded update and, on success, keeps the verified package.
  // Invalid "no update to download" when no record is held (checked first); check_installable's
  // refusal for the record's program; download()'s failures.
  Result<void> run_download(const ProgressFn& on_progress);

  // Takes the package out (it is gone whatever follows) and starts the installer.
  // Invalid "no update to install" (checked first); check_installable's refusal for the record's
  // program, which keeps the package; "the update was not downloaded"; install()'s failures,
  // after which the record stays and the package is gone.
  Result<pid_t> run_install(const InstallHooks& hooks);

  // The recorded update, for display; nullopt when none.
  std::optional<UpdateRecord> offered() const;
  // Whether a verified package is held.
  bool has_package() const;

 private:
  mutable std::mutex update_mutex_;     // guards update_
  std::optional<UpdateRecord> update_;  // the last successful check's offer
  mutable std::mutex bytes_mutex_;      // guards bytes_; taken after update_mutex_, never both
  std::optional<std::string> bytes_;    // the verified package
};

}  // namespace tessary::update
