// Writers of the category, payee and text-fix results.
#include "apps/desktop/payloads/categories.h"

namespace tessary::payloads {

Json write_category_summary(const category_tree::CategorySummary& c) {
  Json o = Json::object();
  put(o, "id", c.id);
  put(o, "name", c.name);
  put(o, "path", c.path);
  put(o, "parent_id", c.parent_id);
  put(o, "kind", c.kind);
  put(o, "depth", c.depth);
  put(o, "postings", c.postings);
  put(o, "reconciled", c.reconciled);
  put(o, "last_used", c.last_used);
  put(o, "children", c.children);
  put(o, "references", c.references);
  return o;
}

Json write_category_ref(const category_tree::CategoryRef& c) {
  Json o = Json::object();
  put(o, "id", c.id);
  put(o, "path", c.path);
  put(o, "kind", c.kind);
  return o;
}

Json write_category_merge_preview(const category_tree::CategoryMergePreview& p) {
  Json o = Json::object();
  put(o, "postings", p.postings);
  put(o, "transactions", p.transactions);
  put(o, "reconciled", p.reconciled);
  put(o, "children", p.children);
  put(o, "references", p.references);
  return o;
}

Json write_payee_summary(const payees::PayeeSummary& p) {
  Json o = Json::object();
  put(o, "id", p.id);
  put(o, "name", p.name);
  put(o, "entries", p.entries);
  put(o, "reconciled", p.reconciled);
  put(o, "last_used", p.last_used);
  put(o, "references", p.references);
  put(o, "usual_category", p.usual_category);
  put(o, "aliases", p.aliases);
  return o;
}

Json write_payee_merge_result(const payees::PayeeMergeResult& r) {
  Json o = Json::object();
  put(o, "entries", r.entries);
  put(o, "reconciled", r.reconciled);
  put(o, "references", r.references);
  put(o, "removed", r.removed);
  return o;
}

Json write_text_fix_report(const textfix::TextFixReport& r) {
  Json o = Json::object();
  put(o, "total", r.total);
  put(o, "to_apply", r.to_apply);
  put(o, "reconciled", r.reconciled);
  put(o, "already", r.already);
  put(o, "changed", r.changed);
  put(o, "missing", r.missing);
  put(o, "payees_removed", r.payees_removed);
  put(o, "backup", r.backup);
  return o;
}

}  // namespace tessary::payloads
