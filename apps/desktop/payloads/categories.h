// The JSON forms of the category, payee and text-fix results. Each writer builds one ordered
// object with the record's fields in declaration order (snake_case keys); lists are arrays of
// those objects.
#pragma once

#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/category_tree/tree.h"
#include "core/payees/list.h"
#include "core/textfix/fixes.h"

namespace tessary::payloads {

// {"id","name","path","parent_id","kind","depth","postings","reconciled","last_used","children","references"}
Json write_category_summary(const category_tree::CategorySummary& c);
// {"id","path","kind"}
Json write_category_ref(const category_tree::CategoryRef& c);
// {"postings","transactions","reconciled","children","references"}
Json write_category_merge_preview(const category_tree::CategoryMergePreview& p);
// {"id","name","entries","reconciled","last_used","references","usual_category","aliases"}
Json write_payee_summary(const payees::PayeeSummary& p);
// {"entries","reconciled","references","removed"}
Json write_payee_merge_result(const payees::PayeeMergeResult& r);
// {"total","to_apply","reconciled","already","changed","missing","payees_removed","backup"}
Json write_text_fix_report(const textfix::TextFixReport& r);

// An array of `items`, each written by `writer`.
template <typename T, typename W>
Json write_list(const std::vector<T>& items, W writer) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(writer(item));
  return out;
}

}  // namespace tessary::payloads
