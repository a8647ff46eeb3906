// The Secret Service backend of the secret store, through libsecret's synchronous calls.
#include <libsecret/secret.h>

#include "core/connect/credstore/store.h"

namespace tessary::connect::credstore {

namespace {

// Other tools' items are matched by their attributes, whatever schema name they carry.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.tessary.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string reason_of(GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "no reason given";
}

class SecretServiceBackend : public Backend {
 public:
  std::optional<StoredEntry> read(const std::string& target) override {
    GError* error = nullptr;
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    GList* found = secret_password_searchv_sync(
        schema(), query, static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error);
    g_hash_table_unref(query);
    if (error != nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    std::optional<StoredEntry> entry;
    if (found != nullptr) {
      auto* item = static_cast<SecretRetrievable*>(found->data);
      SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
      if (error != nullptr) g_error_free(error);
      if (value != nullptr) {
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        entry = StoredEntry{};
        entry->blob.assign(bytes, size);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        if (attributes != nullptr) {
          if (const auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"))) {
            entry->user = user;
          }
          g_hash_table_unref(attributes);
        }
        secret_value_unref(value);
      }
    }
    g_list_free_full(found, g_object_unref);
    return entry;
  }

  Result<void> write(const std::string& target, const std::string& user, const std::string& blob) override {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    const gboolean stored = secret_password_storev_binary_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                               target.c_str(), value, nullptr, &error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (!stored || error != nullptr) {
      std::string reason = reason_of(error);
      if (error != nullptr) g_error_free(error);
      return CoreError::invalid(reason);
    }
    return Ok();
  }
};

}  // namespace

std::unique_ptr<Backend> make_secret_service_backend() { return std::make_unique<SecretServiceBackend>(); }

}  // namespace tessary::connect::credstore
