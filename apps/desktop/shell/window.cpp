// The GTK window with its web view. Everything here runs on the window thread (the GTK main
// loop) except emit/send_channel and replies of tasks, which hop onto it with g_idle_add.
#include "apps/desktop/shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "apps/desktop/dispatch.h"
#include "apps/desktop/ledger/close.h"
#include "apps/desktop/shell/assets.h"
#include "apps/desktop/shell/launch.h"
#include "apps/desktop/shell/stop_signals.h"
#include "apps/desktop/commands/system.h"
#include "apps/desktop/trace.h"

namespace tessary::shell {

namespace {

constexpr const char* kScheme = "tessary";
constexpr const char* kPageUri = "tessary://app/index.html";
constexpr int kWidth = 1440, kHeight = 900, kMinWidth = 1000, kMinHeight = 600;
constexpr guint kBringForwardDelayMs = 400;

// Runs `fn` on the window thread.
void on_window_thread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class WindowShell : public Shell {
 public:
  WindowShell(desktop::AppState& state, desktop::Runtime& runtime) : context_{state, runtime, *this} {}

  desktop::CommandContext& context() { return context_; }

  void build();
  GtkWidget* window() const { return window_; }

  void emit(std::string_view event, const nlohmann::json& payload) override {
    desktop::trace_event(event);
    run_script("window.__tessaryEvent && window.__tessaryEvent(" + dump(std::string(event)) + "," +
               dump(payload) + ")");
  }
  void send_channel(std::uint32_t channel, const nlohmann::json& message) override {
    run_script("window.__tessaryChannel && window.__tessaryChannel(" + std::to_string(channel) + "," +
               dump(message) + ")");
  }
  void bring_forward() override {
    if (window_ == nullptr) return;
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_deiconify(w);
    gtk_widget_show(window_);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_present(w);
    gtk_window_set_keep_above(w, FALSE);
  }
  void prepare_for_exit() override {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> hidden = done->get_future();
    on_window_thread([this, done]() {
      if (window_ != nullptr) gtk_widget_hide(window_);
      done->set_value();
    });
    // A window loop that does not answer must not keep the update from installing.
    hidden.wait_for(std::chrono::seconds(5));
  }
  void show_again() override {
    on_window_thread([this]() { bring_forward(); });
  }

 private:
  void run_script(std::string script) {
    on_window_thread([this, script = std::move(script)]() {
      if (view_ == nullptr) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  void handle_shell_request(const nlohmann::json& request, WebKitScriptMessageReply* reply, JSCContext* js);

  desktop::CommandContext context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Answers a script message once, on the window thread, with the envelope the page's transport
// reads: {"ok":true,"value":<json>} or {"ok":false,"error":"text"}.
class ScriptReply : public desktop::Responder {
 public:
  // REQUIRES: `js` is the script context the message came from.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~ScriptReply() override {
    WebKitScriptMessageReply* r = reply_;
    JSCContext* js = js_;
    on_window_thread([r, js]() {
      webkit_script_message_reply_unref(r);
      g_object_unref(js);
    });
  }
  void resolve(std::string json) override { send("{\"ok\":true,\"value\":" + json + "}"); }
  void reject(std::string text) override { send("{\"ok\":false,\"error\":" + dump(text) + "}"); }
  // Window thread only.
  static void send_now(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

 private:
  void send(std::string envelope) {
    WebKitScriptMessageReply* r = webkit_script_message_reply_ref(reply_);
    JSCContext* js = JSC_CONTEXT(g_object_ref(js_));
    on_window_thread([r, js, envelope = std::move(envelope)]() {
      send_now(r, js, envelope);
      webkit_script_message_reply_unref(r);
      g_object_unref(js);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

void WindowShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = find_asset(path != nullptr ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string mime = asset->mime.substr(0, asset->mime.find(';'));
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->bytes.size()), mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean WindowShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self_ptr) {
  auto* self = static_cast<WindowShell*>(self_ptr);
  JSCContext* js = jsc_value_get_context(value);
  char* raw = jsc_value_to_string(value);
  // The arguments' repeated keys are noted while the whole message is read (see payloads::Payload).
  auto parsed = json_text::parse_noting_repeats(raw != nullptr ? raw : "");
  g_free(raw);
  if (!parsed || !parsed->value.is_object()) {
    ScriptReply::send_now(reply, js, "{\"ok\":false,\"error\":\"unreadable message\"}");
    return TRUE;
  }
  const nlohmann::json& message = parsed->value;
  if (message.value("kind", "") == "shell") {
    self->handle_shell_request(message, reply, js);
    return TRUE;
  }
  desktop::Invocation call;
  call.command = message.value("command", "");
  call.payload = payloads::payload_within(*parsed, {"args"});
  call.reply = desktop::ReplyHandle(desktop::traced(call.command, std::make_shared<ScriptReply>(reply, js)));
  if (!desktop::dispatch_command(self->context_, call)) {
    call.reply.reject(desktop::command_not_found_text(call.command));
  }
  return TRUE;
}

void WindowShell::handle_shell_request(const nlohmann::json& request, WebKitScriptMessageReply* reply,
                                       JSCContext* js) {
  const std::string dialog = request.value("dialog", "");
  const std::string title = request.value("title", "");
  nlohmann::json answer = nullptr;
  if (dialog == "message" || dialog == "confirm") {
    const bool confirm = dialog == "confirm";
    GtkMessageType type = request.value("kind", "") == "warning" ? GTK_MESSAGE_WARNING
                          : confirm                               ? GTK_MESSAGE_QUESTION
                                                                  : GTK_MESSAGE_INFO;
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                            request.value("text", "").c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    if (confirm) {
      gtk_dialog_add_button(GTK_DIALOG(box), request.value("okLabel", "Yes").c_str(), GTK_RESPONSE_YES);
      gtk_dialog_add_button(GTK_DIALOG(box), request.value("cancelLabel", "No").c_str(), GTK_RESPONSE_NO);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(box), request.value("okLabel", "OK").c_str(), GTK_RESPONSE_OK);
    }
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (confirm) answer = response == GTK_RESPONSE_YES;
  } else if (dialog == "open" || dialog == "save" || dialog == "folder") {
    GtkFileChooserAction action = dialog == "open"   ? GTK_FILE_CHOOSER_ACTION_OPEN
                                  : dialog == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                     : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), GTK_WINDOW(window_), action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      if (request.contains("defaultName") && request["defaultName"].is_string()) {
        gtk_file_chooser_set_current_name(fc, request["defaultName"].get<std::string>().c_str());
      }
    }
    if (request.contains("extensions") && request["extensions"].is_array() && !request["extensions"].empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      for (const auto& ext : request["extensions"]) {
        if (!ext.is_string()) continue;
        std::string pattern = "*." + ext.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        // Case aside: ".QIF" as well as ".qif".
        for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
    const bool multiple = action == GTK_FILE_CHOOSER_ACTION_OPEN && request.contains("multiple") &&
                          request["multiple"].is_boolean() && request["multiple"].get<bool>();
    if (multiple) gtk_file_chooser_set_select_multiple(fc, TRUE);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (multiple) {
        // Several files answer as a list, in the order the dialog gives them.
        answer = nlohmann::json::array();
        GSList* files = gtk_file_chooser_get_filenames(fc);
        for (GSList* f = files; f != nullptr; f = f->next) answer.push_back(std::string(static_cast<char*>(f->data)));
        g_slist_free_full(files, g_free);
      } else {
        char* file = gtk_file_chooser_get_filename(fc);
        if (file != nullptr) answer = std::string(file);
        g_free(file);
      }
    }
    g_object_unref(chooser);
  } else if (request.contains("openAddress")) {
    // A web address from the page goes to the desktop's browser, and only a secure one: xdg-open
    // would also run files and other schemes.
    const std::string address = request.value("openAddress", "");
    if (!g_str_has_prefix(address.c_str(), "https://") || address.find_first_of(" \t\r\n") != std::string::npos) {
      ScriptReply::send_now(reply, js, "{\"ok\":false,\"error\":\"only https addresses are opened\"}");
      return;
    }
    auto opened = shell::open_with_desktop(address);
    if (!opened) {
      ScriptReply::send_now(reply, js, "{\"ok\":false,\"error\":" + dump(opened.error().display()) + "}");
      return;
    }
  } else {
    ScriptReply::send_now(reply, js, "{\"ok\":false,\"error\":\"unknown shell request\"}");
    return;
  }
  ScriptReply::send_now(reply, js, "{\"ok\":true,\"value\":" + dump(answer) + "}");
}

gboolean WindowShell::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
  if (event->button != 8 && event->button != 9) return FALSE;
  // Both press and release are consumed so that the view never goes back by itself; the
  // event goes out once, on the press.
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<WindowShell*>(self)->emit("nav", event->button == 8 ? -1 : 1);
  }
  return TRUE;
}

gboolean WindowShell::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (event->keyval != GDK_KEY_Back && event->keyval != GDK_KEY_Forward) return FALSE;
  static_cast<WindowShell*>(self)->emit("nav", event->keyval == GDK_KEY_Back ? -1 : 1);
  return TRUE;
}

gboolean WindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
  const char* uri = webkit_uri_request_get_uri(request);
  // The view shows only the program's own page; links out go through the commands that open
  // the browser.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      g_str_has_prefix(uri, "tessary://app/")) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WindowShell::build() {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, kScheme, &WindowShell::serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessary", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tessary", G_CALLBACK(&WindowShell::on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view keeps its own reference
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&WindowShell::on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&WindowShell::on_button), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&WindowShell::on_key), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WindowShell::on_decide_policy), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Tessary");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<WindowShell*>(self)->view_ = nullptr;
                     static_cast<WindowShell*>(self)->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  webkit_web_view_load_uri(view_, kPageUri);
  gtk_widget_show_all(window_);
}

// The shell whose loop a stop request ends; set and read on the main thread only.
WindowShell* g_running_shell = nullptr;
bool g_loop_running = false;

// Runs on the main thread, queued there by the signal thread.
gboolean quit_on_stop_request(gpointer) {
  if (g_running_shell == nullptr || !g_loop_running) return G_SOURCE_REMOVE;
  if (g_running_shell->window() != nullptr) {
    gtk_widget_destroy(g_running_shell->window());  // its "destroy" ends the loop
  } else {
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  return gtk_init_check(nullptr, nullptr);
}

int run_window(desktop::AppState& state, desktop::Runtime& runtime, const std::vector<std::string>& args) {
  (void)args;  // already looked at by start-up for a file to import
  WindowShell shell(state, runtime);
  auto listener = InstanceListener::listen(instance_socket_path());
  if (!listener) {
    std::fprintf(stderr, "tessary: no single-instance socket: %s\n", listener.error().display().c_str());
  } else {
    g_unix_fd_add(
        (*listener)->fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* pair = static_cast<std::pair<InstanceListener*, WindowShell*>*>(data);
          if (auto args = pair->first->accept_one()) desktop::handle_opened_files(pair->second->context(), *args);
          return G_SOURCE_CONTINUE;
        },
        new std::pair<InstanceListener*, WindowShell*>(listener->get(), &shell));
  }
  // A stop request (SIGINT, SIGTERM) ends the loop like a closed window; one that came during
  // start-up, before the window exists, skips the window and goes straight to the close.
  g_running_shell = &shell;
  shell::on_stop_request([] { g_idle_add(quit_on_stop_request, nullptr); });
  if (!stop_requested()) {
    shell.build();
    g_timeout_add(kBringForwardDelayMs, [](gpointer self) -> gboolean {
      static_cast<WindowShell*>(self)->bring_forward();
      return G_SOURCE_REMOVE;
    }, &shell);
    desktop::on_run_event(shell.context(), desktop::RunEvent::Ready);
    g_loop_running = true;
    if (!stop_requested()) gtk_main();
    g_loop_running = false;
  }
  shell::on_stop_request({});
  g_running_shell = nullptr;
  desktop::on_run_event(shell.context(), desktop::RunEvent::Exit);
  // Commands still running hold the shell's context: let them end before the shell goes.
  runtime.shut_down();
  return 0;
}

}  // namespace tessary::shell
