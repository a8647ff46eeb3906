// The JSON form of the phone pack: the shapes of its records and the pack file's text.
//
// The pack is a wire format the phone app reads: every record writes all its keys in declaration
// order (absent values as null), and only the top level's `payee_icons` and `monthly` are left out
// when empty. Numbers follow write()'s rule; text that is not UTF-8 is written with U+FFFD, so the
// file always parses.
#pragma once

#include <string>

#include "apps/desktop/payloads/json.h"
#include "core/mobile/pack.h"

namespace tessary::payloads {

// mime, b64.
template <>
struct RecordTraits<mobile::PackAccountBadgeLogo> {
  static const RecordShape<mobile::PackAccountBadgeLogo>& shape();
};

// measure, bank, ours, gap, agrees.
template <>
struct RecordTraits<mobile::PackAccountBankVerdict> {
  static const RecordShape<mobile::PackAccountBankVerdict>& shape();
};

// id, name, kind, currency, symbol, minor_units, balance, cleared_balance, home_balance, closed, hidden, badge_color,
// badge_logo, reconciled_through, bank_as_of, bank_balance, bank_verdict, group, cash_balance.
template <>
struct RecordTraits<mobile::PackAccount> {
  static const RecordShape<mobile::PackAccount>& shape();
};

// id, path, kind.
template <>
struct RecordTraits<mobile::CategoryPath> {
  static const RecordShape<mobile::CategoryPath>& shape();
};

// id, account_id, date, payee, memo, amount, status, other.
template <>
struct RecordTraits<mobile::PackTransaction> {
  static const RecordShape<mobile::PackTransaction>& shape();
};

// name, account_id, account_name, next_date, amount, payee, remind_from.
template <>
struct RecordTraits<mobile::PackBill> {
  static const RecordShape<mobile::PackBill>& shape();
};

// payee, mime, b64.
template <>
struct RecordTraits<mobile::PackPayeeIcon> {
  static const RecordShape<mobile::PackPayeeIcon>& shape();
};

// payee, account_id, category, amount.
template <>
struct RecordTraits<mobile::PackPayeeDefault> {
  static const RecordShape<mobile::PackPayeeDefault>& shape();
};

// group, total, accounts.
template <>
struct RecordTraits<mobile::PackGroupTotal> {
  static const RecordShape<mobile::PackGroupTotal>& shape();
};

// month, category, kind, amount, entries.
template <>
struct RecordTraits<mobile::PackMonthly> {
  static const RecordShape<mobile::PackMonthly>& shape();
};

// name, kind, depth, budget, carried, spent, pace, yearly, ytd_spent, status.
template <>
struct RecordTraits<mobile::PackBudgetLine> {
  static const RecordShape<mobile::PackBudgetLine>& shape();
};

// month, day, days_in_month, budget, spent, unbudgeted, income_budget, income, lines.
template <>
struct RecordTraits<mobile::PackBudget> {
  static const RecordShape<mobile::PackBudget>& shape();
};

// name, amount, entries.
template <>
struct RecordTraits<mobile::PackReportPart> {
  static const RecordShape<mobile::PackReportPart>& shape();
};

// date, payee, account, amount.
template <>
struct RecordTraits<mobile::PackReportRecent> {
  static const RecordShape<mobile::PackReportRecent>& shape();
};

// name, amount, entries, parts, recent.
template <>
struct RecordTraits<mobile::PackReportCategory> {
  static const RecordShape<mobile::PackReportCategory>& shape();
};

// period, from, to, before_from, before_to, spent, earned, saved, spent_before, earned_before, spent_change_pct,
// earned_change_pct, spending, earning.
template <>
struct RecordTraits<mobile::PackReport> {
  static const RecordShape<mobile::PackReport>& shape();
};

// name, quantity_e8, value.
template <>
struct RecordTraits<mobile::PackPortfolioAccount> {
  static const RecordShape<mobile::PackPortfolioAccount>& shape();
};

// name, symbol, quantity_e8, price_e6, price_date, currency, value, cost, gain, weight, accounts.
template <>
struct RecordTraits<mobile::PackPortfolioHolding> {
  static const RecordShape<mobile::PackPortfolioHolding>& shape();
};

// value, cost, gain, holdings.
template <>
struct RecordTraits<mobile::PackPortfolio> {
  static const RecordShape<mobile::PackPortfolio>& shape();
};

// label, value.
template <>
struct RecordTraits<mobile::PackRetirementResource> {
  static const RecordShape<mobile::PackRetirementResource>& shape();
};

// age, months, pensions, draw, streams, spending, short, bridge, estate_end.
template <>
struct RecordTraits<mobile::PackRetirementYear> {
  static const RecordShape<mobile::PackRetirementYear>& shape();
};

// verdict, verdict_ok, work_note, resources_note, retired, plan_to_age, retire_age, monthly_if_today,
// months_left_today, lifetime_resources, later_age, first_age, monthly_when_all_started, monthly_at_retirement,
// spend_monthly, spend_is_override, spend_months, cover_today_pct, cover_later_pct, estate_at_end, estate_runs_out_age,
// bridge_note, resources, years.
template <>
struct RecordTraits<mobile::PackRetirement> {
  static const RecordShape<mobile::PackRetirement>& shape();
};

// date, net.
template <>
struct RecordTraits<mobile::PackHomeNetWorth> {
  static const RecordShape<mobile::PackHomeNetWorth>& shape();
};

// class, value, pct_bps, target_bps.
template <>
struct RecordTraits<mobile::PackHomeAllocationClass> {
  static const RecordShape<mobile::PackHomeAllocationClass>& shape();
};

// total, within_band, classes.
template <>
struct RecordTraits<mobile::PackHomeAllocation> {
  static const RecordShape<mobile::PackHomeAllocation>& shape();
};

// today, earned, spent, earned_before, spent_before, daily, daily_before, net_worth, allocation.
template <>
struct RecordTraits<mobile::PackHome> {
  static const RecordShape<mobile::PackHome>& shape();
};

// version ... budget; payee_icons and monthly only when not empty.
template <>
struct RecordTraits<mobile::PhonePack> {
  static const RecordShape<mobile::PhonePack>& shape();
};

// The pack file's text: compact JSON, no final line break. Invalid: the JSON writer's own text.
Result<std::string> encode_phone_pack(const mobile::PhonePack& pack);

}  // namespace tessary::payloads
