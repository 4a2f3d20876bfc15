/*
 * Test doubles for order entry. FakeTransport answers each AccountTransport call by appending to
 * public vectors and returning switches that the test sets (up, acceptSends). FakeDialogs records
 * every confirmation and message and returns one fixed answer. Tests drive order entry against
 * them and then inspect what was recorded.
 */
#pragma once
// An AccountTransport that only records what order entry asks of it, and dialogs that record what
// would be shown. Sends may come from a test's threads, so the counts are guarded.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "trading/account_transport.h"
#include "trading/order_entry.h"

namespace lq::test {

class FakeTransport : public AccountTransport {
public:
    explicit FakeTransport(Transport t, std::int32_t account) : m_transport(t), m_account(account) {}

    Transport transport() const override { return m_transport; }
    std::int32_t accountIndex() const override { return m_account; }
    void start() override {}
    void confirmStatement() override {}
    bool linkUp() const override { return up; }
    // Records the index both in send order and per index, so a test can spot a resend; the result
    // is whatever acceptSends holds.
    bool sendOrder(std::int32_t orderIndex) override {
        std::lock_guard lock(m_mutex);
        ++sendsByIndex[orderIndex];
        sends.push_back(orderIndex);
        return acceptSends;
    }
    // A cancel reports success only while the link is marked up.
    bool cancelOrder(std::int32_t orderIndex) override {
        std::lock_guard lock(m_mutex);
        cancels.push_back(orderIndex);
        return up;
    }
    void query(QueryKind kind) override { queries.push_back(kind); }
    void tick() override { ++ticks; }
    void stop() override {}

    bool up = true;
    bool acceptSends = true;
    std::vector<std::int32_t> sends;
    std::map<std::int32_t, int> sendsByIndex;
    std::vector<std::int32_t> cancels;
    std::vector<QueryKind> queries;
    int ticks = 0;

private:
    Transport m_transport;
    std::int32_t m_account;
    std::mutex m_mutex;
};

class FakeDialogs : public OrderEntryDialogs {
public:
    // Each question is stored as title|text|button so that one string comparison checks all three
    // parts.
    bool confirm(std::string_view title, std::string_view text, std::string_view button) override {
        questions.push_back(std::string(title) + "|" + std::string(text) + "|" + std::string(button));
        return answer;
    }
    void show(std::string_view text) override { shown.emplace_back(text); }

    bool answer = true;
    std::vector<std::string> questions;
    std::vector<std::string> shown;
};

}  // namespace lq::test
