// A simulator serving the printer recording on a free loopback port, and
// clients aimed at it, for the SNMP tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/platform/snmp/snmp_client.h"
#include "testsupport/snmp_sim.h"
#include "frame/platform/snmp/udp.h"
#include "support/paths.h"

namespace zamtest {

constexpr uint32_t kLoopback = 0x7F000001;

inline std::unique_ptr<zam::snmp::SimDevice> PrinterDevice() {
  auto d = std::make_unique<zam::snmp::SimDevice>();
  std::string error;
  EXPECT_TRUE(d->LoadFile(SourcePath("sim/printer.snmprec"), &error)) << error;
  return d;
}

struct PrinterSim {
  zam::snmp::CSnmpSimulator sim;
  int index = -1;
  PrinterSim() {
    index = sim.AddDevice(PrinterDevice(), kLoopback, 0);
    EXPECT_GE(index, 0);
    EXPECT_TRUE(sim.Start());
  }
  int port() const { return sim.Port(index); }
  // A client with short time-outs: 100 ms first, 400 ms at most, one retry.
  std::unique_ptr<CSnmpClient> Client(int version = 0, const char* read = "public",
                                      const char* write = "private") const {
    auto c = std::make_unique<CSnmpClient>("127.0.0.1", read, write, 100, 1, version, port());
    c->SetTimeout(100, 400);
    return c;
  }
};

}  // namespace zamtest
