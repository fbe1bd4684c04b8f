/*
 * Runs SerialPort on the slave end of a pseudo-terminal, so that line settings, queueing and
 * hang-ups come from the kernel without any hardware. The tests feed or drain the master end,
 * while the pair's probe descriptor shows what the port left behind on the slave. Each test builds
 * its own pair and checks ok() before it uses the slave's path. The pair is declared before the
 * port, so the port is destroyed first and the line hangs up under it only where a test asks for
 * that.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PseudoTerminal.h"
#include "SerialPort.h"

using serial_testing::PseudoTerminal;
using serial_testing::sequence;

TEST(SerialPort, OpensTheDeviceRawExclusiveAndCloseOnExecAtTheBaudRate) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // Put the slave back into cooked mode to see the port make it raw.
  termios cooked;
  ASSERT_EQ(tcgetattr(pty.probe(), &cooked), 0);
  // PseudoTerminal's constructor has already made the slave raw, so without these flags the checks
  // below would pass even if the port changed nothing.
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(pty.probe(), TCSANOW, &cooked), 0);

  SerialPort port(pty.slavePath().c_str(), 115200);
  ASSERT_GE(port.fd, 0);
  termios tio;
  ASSERT_EQ(tcgetattr(port.fd, &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));

  int exclusive = 0;
  ASSERT_EQ(ioctl(port.fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0);
  EXPECT_NE(fcntl(port.fd, F_GETFD) & FD_CLOEXEC, 0);
  // Not taken as the controlling terminal.
  EXPECT_LT(tcgetsid(port.fd), 0);

  // Closing gives up the exclusive claim for the next opener.
  port.Close();
  EXPECT_LT(port.fd, 0);
  // The flag belongs to the terminal, which the probe keeps alive, so a close without TIOCNXCL
  // would still show it set here.
  ASSERT_EQ(ioctl(pty.probe(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(pty.openCount(), 1);  // the probe alone
}

TEST(SerialPort, FailsToOpenWhatIsNotAUsableSerialDevice) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  char file[] = "/tmp/serial_port_test_XXXXXX";
  // A real file lets open() succeed, so this case reaches the isatty() check. Only the path is
  // needed, hence the close.
  int plain = mkstemp(file);
  ASSERT_GE(plain, 0);
  close(plain);

  struct Case {
    std::string path;
    int baud;
  } cases[] = {
      {"/nonexistent/ttyUSB0", 9600},  // missing
      {file, 9600},                    // not a terminal
      {pty.slavePath(), 12345},        // no such line rate
      {pty.slavePath(), 0},
      {pty.slavePath(), -9600},
  };
  // The bad rates are refused before the device is opened; a rate of 0 must not get as far as the
  // deadline calculation, which divides by it.
  for (const Case& c : cases) {
    SerialPort port(c.path.c_str(), c.baud);
    EXPECT_LT(port.fd, 0) << c.path << " at " << c.baud;
    EXPECT_LT(port.GetSizeInRxBuffer(), 0);
    char byte = 0;
    EXPECT_LT(port.Read(&byte, 1), 0);
    EXPECT_LT(port.Write(&byte, 1), 0);
  }
  EXPECT_EQ(pty.openCount(), 1);  // nothing left open by the failures
  unlink(file);
}

TEST(SerialPort, ReadsWaitingBytesInOrderWithoutWaitingForMore) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath().c_str(), 9600);
  ASSERT_GE(port.fd, 0);
  EXPECT_EQ(port.GetSizeInRxBuffer(), 0);

  ASSERT_TRUE(pty.send(sequence(10), 10));
  EXPECT_EQ(port.GetSizeInRxBuffer(), 10);
  std::vector<uint8_t> buffer(6);
  ASSERT_EQ(port.Read(buffer.data(), 6), 6);
  EXPECT_EQ(buffer, sequence(6));
  EXPECT_EQ(port.GetSizeInRxBuffer(), 4);
  // Asking for more than waits returns what there is, at once.
  ASSERT_EQ(port.Read(buffer.data(), 6), 4);
  // The first read took 1 to 6, so the remaining four are 7, 8, 9 and 10.
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4), sequence(4, 7));
  EXPECT_EQ(port.Read(buffer.data(), 6), 0);
}

TEST(SerialPort, WritesEveryByteOfABufferLargerThanTheTerminalTakesAtOnce) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath().c_str(), 4000000);
  ASSERT_GE(port.fd, 0);
  const std::vector<uint8_t> bytes = sequence(200000);
  std::vector<uint8_t> received;
  // The reader must run alongside Write: with nobody draining the master, the terminal's buffers
  // fill up and Write runs into its deadline.
  std::thread reader([&] { received = pty.receive(bytes.size()); });
  EXPECT_EQ(port.Write(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(SerialPort, AWriteToADeviceThatStopsDrainingFailsInsteadOfHanging) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // The high rate keeps the test short: 2 * 4096 * 10 * 1000 / 4000000 gives 20 ms on top of 1000,
  // where 9600 baud would give 8533.
  SerialPort port(pty.slavePath().c_str(), 4000000);
  ASSERT_GE(port.fd, 0);
  const std::vector<uint8_t> bytes = sequence(1 << 20);  // nobody reads the master
  EXPECT_LT(port.Write(bytes.data(), bytes.size()), 0);
}

TEST(SerialPort, AnUnpluggedDeviceReportsFailures) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath().c_str(), 9600);
  ASSERT_GE(port.fd, 0);
  pty.closeMaster();
  char byte = 'x';
  // Read is not checked here, since a hung-up line can give it 0 bytes, the same as nothing
  // waiting.
  EXPECT_LT(port.GetSizeInRxBuffer(), 0);
  EXPECT_LT(port.Write(&byte, 1), 0);
}

TEST(SerialPort, TheReceiveQueueHoldsWhatRxCapacityTells) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  SerialPort port(pty.slavePath().c_str(), 9600);
  ASSERT_GE(port.fd, 0);
  const int capacity = port.RxCapacity();
  ASSERT_GT(capacity, 0);
  // Far more than fits: the terminal holds the rest back.
  ASSERT_TRUE(pty.send(sequence(static_cast<size_t>(capacity) + 1000), capacity));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // 5095 bytes were sent. The pause gives any excess time to arrive, so equality shows a queue
  // that stopped at its limit.
  EXPECT_EQ(port.GetSizeInRxBuffer(), capacity);
  EXPECT_EQ(capacity, 4095);
}
