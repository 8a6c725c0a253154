// Shared fixture of the card tests: a simulated device (SNMP recording) and
// a simulated card on the same loopback address, the process's card service
// ports aimed at the card, and short channel time-outs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/snmp_access_support.h"
#include "frame/platform/card/card_transport.h"
#include "testsupport/card_sim.h"

namespace cardtest {

using namespace snmpaccesstest;
using zam::cardsim::CardFaults;
using zam::cardsim::CardState;

// Channel time-out (ms) and retries of the tests.
inline constexpr int kChannelTimeoutMs = 200;
inline constexpr int kChannelRetries = 2;

class SimulatedCard {
 public:
  explicit SimulatedCard(const std::string& snmpRows = "") : device_(snmpRows) {
    index_ = card_.AddCard(0x7F000001, 0, 0);
    EXPECT_GE(index_, 0);
    EXPECT_TRUE(card_.Start());
    savedRcfg_ = zam::card::CardServicePort("rcfg");
    savedDiag_ = zam::card::CardServicePort("diag");
    zam::card::CardSetServicePort("rcfg", card_.RcfgPort(index_));
    zam::card::CardSetServicePort("diag", card_.DiagPort(index_));
    LibraryEnvironment::Library().SetSNMPInfo(200, kChannelTimeoutMs, 1, kChannelRetries);
  }
  ~SimulatedCard() {
    card_.Stop();
    zam::card::CardSetServicePort("rcfg", savedRcfg_);
    zam::card::CardSetServicePort("diag", savedDiag_);
    LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2);
  }

  SimulatedDevice& Device() { return device_; }
  CZAMDeviceInst* Instance() { return device_.Instance(); }
  zam::cardsim::CCardSimulator& Card() { return card_; }

  void Change(const std::function<void(CardState&)>& f) {
    card_.WithCard(index_, [&](CardState& s, CardFaults&) { f(s); });
  }
  CardState State() {
    CardState copy;
    card_.WithCard(index_, [&](CardState& s, CardFaults&) { copy = s; });
    return copy;
  }
  void Faults(const CardFaults& faults) {
    card_.WithCard(index_, [&](CardState&, CardFaults& f) { f = faults; });
  }
  std::vector<std::vector<uint8_t>> Requests() { return card_.Requests(index_); }
  void ClearRequests() { card_.ClearRequests(index_); }
  // The command bytes of the requests received, with the kind byte of
  // commands 2 ("2/0", "2/1").
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (const auto& r : Requests()) {
      std::string c = std::to_string(r[0]);
      if (r[0] == 2) c += "/" + std::to_string(r[1]);
      out.push_back(c);
    }
    return out;
  }
  int Accepted() { return card_.Accepted(index_); }

 private:
  SimulatedDevice device_;
  zam::cardsim::CCardSimulator card_;
  int index_ = -1;
  int savedRcfg_ = 0;
  int savedDiag_ = 0;
};

}  // namespace cardtest
