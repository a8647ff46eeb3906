// The amortisation schedule; see loan/schedule.h.
//
// Every figure of a row is worked out in 128 bits and checked before the row is appended: the
// payment less the interest, extras plus lump sums, the new balance and both totals. The
// divisions of a rate change and of a recast run in 128 bits too, so that an amount near the
// 64-bit limit never wraps into a small or negative payment.
#include "core/loan/schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary::loan {
namespace {

using i128 = __int128;

constexpr i128 kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr i128 kMax64 = std::numeric_limits<std::int64_t>::max();

// 12 months × 100 (percent) × 10^6 (rate_e6).
constexpr i128 kMonthlyDivisor = 1200000000;
// 365 days × 100 × 10^6.
constexpr i128 kDailyDivisor = 36500000000;

bool fits(i128 v) { return v >= kMin64 && v <= kMax64; }
std::int64_t narrow(i128 v) { return static_cast<std::int64_t>(v); }
i128 saturate(i128 v) { return std::clamp(v, kMin64, kMax64); }

// num / den rounded half away from zero. REQUIRES: den > 0.
i128 divide_rounded(i128 num, i128 den) {
  i128 q = num / den;
  i128 r = num % den;
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return q;
}

// The payment worked out again after a rate change: over `rem` + 1 payments, or the whole
// balance when the term is already over.
std::int64_t repayment_over(std::int64_t balance, i128 rem, std::int64_t rate_e6) {
  if (rem < 0) return balance;
  if (rate_e6 <= 0) return narrow((i128{balance} + rem) / (rem + 1));
  return level_payment(balance, narrow(saturate(rem + 1)), rate_e6);
}

// The rate changes a schedule meets: the stored ones without those on the date of an adjustment,
// then the adjustments', by date (stable, so two adjustments on one date apply in given order).
std::vector<RateChange> changes_in_effect(const LoanTerms& terms, const WhatIf& adjust) {
  std::vector<RateChange> out;
  for (const RateChange& c : terms.rate_changes) {
    bool replaced = std::any_of(adjust.rate_changes.begin(), adjust.rate_changes.end(),
                                [&](const RateChange& a) { return a.date == c.date; });
    if (!replaced) out.push_back(c);
  }
  out.insert(out.end(), adjust.rate_changes.begin(), adjust.rate_changes.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const RateChange& a, const RateChange& b) { return a.date < b.date; });
  return out;
}

std::int64_t days_between(const Date& from, const Date& to) {
  return (std::chrono::sys_days(to) - std::chrono::sys_days(from)).count();
}

}  // namespace

std::int64_t level_payment(std::int64_t principal, std::int64_t months, std::int64_t rate_e6) {
  assert(months >= 1);
  if (months < 1) return principal;
  if (rate_e6 <= 0) return narrow((i128{principal} + months - 1) / months);
  const double i = static_cast<double>(rate_e6) / 1000000.0 / 100.0 / 12.0;
  const double payment = static_cast<double>(principal) * i /
                         (1.0 - std::pow(1.0 + i, -static_cast<double>(months)));
  if (std::isnan(payment)) return 0;
  const double rounded = std::round(payment);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

__int128 monthly_interest(std::int64_t balance, std::int64_t rate_e6) {
  return divide_rounded(i128{rate_e6} * balance, kMonthlyDivisor);
}

__int128 daily_interest(std::int64_t balance, std::int64_t rate_e6, std::int64_t days) {
  // rate × balance may take 126 bits, so the days multiply the quotient and the remainder apart.
  const i128 x = i128{rate_e6} * balance;
  const i128 whole = x / kDailyDivisor;
  const i128 part = (x % kDailyDivisor) * days;
  return whole * days + divide_rounded(part, kDailyDivisor);
}

Date due_date(const LoanTerms& terms, std::int64_t n) {
  using namespace std::chrono;
  const Date& first = terms.first_payment_date;
  const year_month ym = year_month(first.year(), first.month()) + months(n - 1);
  const day last = year_month_day_last(ym.year(), month_day_last(ym.month())).day();
  return Date(ym.year(), ym.month(), std::min(first.day(), last));
}

std::int64_t first_payment_after(const LoanTerms& terms, const Date& day, bool on_or_after) {
  const Date& first = terms.first_payment_date;
  // Payment `est` falls in the month before `day`'s, so no earlier payment can qualify.
  const std::int64_t est = (static_cast<int>(day.year()) - static_cast<int>(first.year())) * 12 +
                           (static_cast<int>(static_cast<unsigned>(day.month())) -
                            static_cast<int>(static_cast<unsigned>(first.month())));
  for (std::int64_t k = std::max<std::int64_t>(1, est); k < kMaxPaymentSearch; ++k) {
    const Date due = due_date(terms, k);
    if (on_or_after ? due >= day : due > day) return k;
  }
  return kMaxPaymentSearch;
}

ScheduleStart schedule_start(const LoanTerms& terms) {
  ScheduleStart s;
  if (terms.payment) {
    s.payment = *terms.payment;
  } else if (terms.original_amount <= 0) {
    s.payment = 0;
  } else if (terms.term_months <= 0) {
    s.payment = terms.original_amount;
  } else {
    s.payment = level_payment(terms.original_amount, terms.term_months, terms.rate_e6);
  }
  s.n = 1;
  s.balance = terms.original_amount;
  s.rate_e6 = terms.rate_e6;
  s.last = terms.term_months;
  s.prev_date = due_date(terms, 0);
  return s;
}

LoanSchedule amortize(const LoanTerms& terms, const ScheduleStart& start, const WhatIf& adjust) {
  const std::vector<RateChange> changes = changes_in_effect(terms, adjust);
  std::vector<Lump> lumps;
  for (const Lump& l : adjust.lump_sums) {
    if (l.amount > 0 && l.date > start.prev_date) lumps.push_back(l);
  }
  std::stable_sort(lumps.begin(), lumps.end(), [](const Lump& a, const Lump& b) { return a.date < b.date; });
  std::size_t next_lump = 0;

  std::int64_t j = start.n;
  std::int64_t balance = start.balance;
  std::int64_t rate = start.rate_e6;
  std::int64_t payment = start.payment;
  std::int64_t last = start.last;
  Date prev = start.prev_date;
  i128 total_interest = 0;
  i128 total_paid = 0;
  LoanSchedule out;

  auto finish = [&]() {
    out.total_interest = narrow(total_interest);
    out.total_paid = narrow(total_paid);
    return out;
  };

  while (true) {
    if (balance <= 0) {
      if (balance == 0 && !out.rows.empty()) out.payoff_date = out.rows.back().date;
      return finish();
    }
    if (out.rows.size() >= kMaxRows) return finish();
    const Date due = due_date(terms, j);

    if (adjust.payoff_on && *adjust.payoff_on > prev && *adjust.payoff_on <= due) {
      const i128 interest = daily_interest(balance, rate, days_between(prev, *adjust.payoff_on));
      const i128 ti = total_interest + interest;
      const i128 tp = total_paid + interest + balance;
      if (!fits(interest) || !fits(ti) || !fits(tp)) return finish();
      out.rows.push_back({j, *adjust.payoff_on, rate, 0, balance, narrow(interest), 0, 0});
      total_interest = ti;
      total_paid = tp;
      out.payoff_date = adjust.payoff_on;
      return finish();
    }

    for (const RateChange& c : changes) {
      if (c.date <= prev || c.date > due) continue;
      if (c.term_months) last = narrow(saturate(i128{j} - 1 + *c.term_months));
      rate = c.rate_e6;
      payment = c.payment ? *c.payment : repayment_over(balance, i128{last} - j, rate);
    }

    const i128 interest = monthly_interest(balance, rate);
    const i128 principal = j >= last ? i128{balance} : std::min(i128{payment} - interest, i128{balance});
    i128 extra = 0;
    if (adjust.extra_monthly > 0 && (!adjust.extra_from || *adjust.extra_from <= due)) {
      extra = adjust.extra_monthly;
    }
    bool recasts = false;
    while (next_lump < lumps.size() && lumps[next_lump].date <= due) {
      extra += lumps[next_lump].amount;
      ++next_lump;
      recasts = adjust.recast;
    }
    const i128 applied = std::min(extra, std::max(i128{balance} - principal, i128{0}));

    if (principal <= 0 && applied == 0) {
      // The payment does not cover the interest: the balance only grows, so the schedule stops.
      const i128 after = i128{balance} - principal;
      const i128 ti = total_interest + interest;
      const i128 tp = total_paid + principal + interest;
      if (!fits(interest) || !fits(principal) || !fits(after) || !fits(ti) || !fits(tp)) return finish();
      out.rows.push_back({j, due, rate, payment, narrow(principal), narrow(interest), 0, narrow(after)});
      total_interest = ti;
      total_paid = tp;
      return finish();
    }

    const i128 after = i128{balance} - principal - applied;
    const i128 ti = total_interest + interest;
    const i128 tp = total_paid + principal + interest + applied;
    if (!fits(interest) || !fits(principal) || !fits(applied) || !fits(after) || !fits(ti) || !fits(tp)) {
      return finish();
    }
    out.rows.push_back({j, due, rate, payment, narrow(principal), narrow(interest), narrow(applied), narrow(after)});
    total_interest = ti;
    total_paid = tp;
    balance = narrow(after);

    if (recasts && balance > 0) {
      const i128 rem = i128{last} - j;
      if (rem <= 0) {
        payment = balance;
      } else if (rate <= 0) {
        payment = narrow((rem + balance - 1) / rem);
      } else {
        payment = level_payment(balance, narrow(saturate(rem)), rate);
      }
    }
    prev = due;
    ++j;
  }
}

TermsInForce terms_in_force(const LoanTerms& terms, std::int64_t a) {
  const ScheduleStart start = schedule_start(terms);
  TermsInForce t{start.rate_e6, start.payment, start.last};
  if (a < 1) return t;
  std::vector<RateChange> changes = terms.rate_changes;
  std::stable_sort(changes.begin(), changes.end(),
                   [](const RateChange& x, const RateChange& y) { return x.date < y.date; });
  const Date loan_start = due_date(terms, 0);
  std::optional<LoanSchedule> plan;  // the plan is the same for every change: built once
  for (const RateChange& c : changes) {
    if (c.date <= loan_start) continue;
    // The payment whose window (previous due date, own due date] holds the change.
    const std::int64_t d = first_payment_after(terms, c.date, /*on_or_after=*/true);
    if (d > a || due_date(terms, d) < c.date) continue;
    t.rate_e6 = c.rate_e6;
    if (c.term_months) t.last = narrow(saturate(i128{d} - 1 + *c.term_months));
    if (!plan) plan = amortize(terms, start, WhatIf{});
    std::int64_t balance = terms.original_amount;
    const std::int64_t before = d - 1;
    if (before >= 1 && static_cast<std::size_t>(before) <= plan->rows.size() &&
        plan->rows[static_cast<std::size_t>(before - 1)].n == before) {
      balance = plan->rows[static_cast<std::size_t>(before - 1)].balance;
    }
    if (c.payment) {
      t.payment = *c.payment;
    } else if (balance <= 0) {
      t.payment = 0;
    } else {
      t.payment = repayment_over(balance, i128{t.last} - d, t.rate_e6);
    }
  }
  return t;
}

Result<std::int64_t> balance_owed(db::LedgerDb& db, const std::string& account_id,
                                  const std::optional<Date>& day) {
  std::int64_t sum = 0;
  if (day) {
    ASSIGN_OR_RETURN(sum, db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings "
                                       "WHERE account_id = ?1 AND date <= ?2",
                                       db::read_int0, account_id, ledger::format_date(*day)));
  } else {
    ASSIGN_OR_RETURN(sum, db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1",
                                       db::read_int0, account_id));
  }
  if (sum == std::numeric_limits<std::int64_t>::min()) return CoreError::db("integer overflow");
  return -sum;
}

Result<std::optional<LoanSchedule>> project_from(db::LedgerDb& db, const LoanTerms& terms,
                                                 const Date& day, const WhatIf& adjust) {
  ASSIGN_OR_RETURN(std::int64_t owed, balance_owed(db, terms.account_id, day));
  if (owed <= 0) return std::optional<LoanSchedule>();
  const std::int64_t k = first_payment_after(terms, day);
  ScheduleStart start;
  if (k == 1) {
    start = schedule_start(terms);
  } else {
    const TermsInForce t = terms_in_force(terms, k - 1);
    start = ScheduleStart{k, 0, t.rate_e6, t.payment, t.last, due_date(terms, k - 1)};
  }
  start.balance = owed;
  return std::optional<LoanSchedule>(amortize(terms, start, adjust));
}

}  // namespace tessary::loan
