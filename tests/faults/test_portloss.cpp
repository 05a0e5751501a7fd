// The serial component when the line goes away under it (the pty's master
// closed): it must notice, close, and say why, so a transfer can end.

#include "platform/serial/mscomm.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <QtCore/qtestsupport_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_portloss";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Nothing else holds the slave, so closing the master hangs the line up.
TestSupport::PseudoTerminal::Options LineOptions()
{
    TestSupport::PseudoTerminal::Options o;
    o.Raw = false;
    o.NonBlocking = true;
    return o;
}

TEST(PortLoss, HangupWhileReceivingClosesThePortWithAReason)
{
    App();
    TestSupport::PseudoTerminal pty(LineOptions());
    ASSERT_TRUE(pty.Ok());
    MSComm comm;
    comm.SetDevicePath(QString::fromStdString(pty.SlavePath()));
    comm.SetHandshaking(0);
    comm.SetRThreshold(1);
    std::string got;
    QObject::connect(&comm, &MSComm::OnComm, [&] {
        if (comm.CommEvent() == MSComm::comEvReceive) {
            got += comm.Input();
        }
    });
    ASSERT_TRUE(comm.Open()) << comm.ErrorText();
    ASSERT_EQ(::write(pty.Master(), "abc\n", 4), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= 4; }, 3000));

    pty.CloseMaster();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !comm.IsOpen(); }, 5000)) << "the port stayed open on a line that is gone";
    EXPECT_FALSE(comm.ErrorText().empty());
    EXPECT_FALSE(comm.Output("more")) << "a write to the lost line was accepted";
}

TEST(PortLoss, HangupWhileSendingFailsTheNextWrite)
{
    App();
    TestSupport::PseudoTerminal pty(LineOptions());
    ASSERT_TRUE(pty.Ok());
    MSComm comm;
    comm.SetDevicePath(QString::fromStdString(pty.SlavePath()));
    comm.SetHandshaking(0);
    ASSERT_TRUE(comm.Open()) << comm.ErrorText();
    ASSERT_TRUE(comm.Output(std::string(1024, 'x')));
    (void)QTest::qWaitFor([&] { return comm.OutBufferCount() == 0; }, 1000);
    pty.CloseMaster();
    bool refused = false;
    (void)QTest::qWaitFor(
        [&] {
            refused = refused || !comm.Output(std::string(1024, 'y'));
            return refused;
        },
        5000);
    EXPECT_TRUE(refused) << "writes to the lost line kept being accepted";
    EXPECT_FALSE(comm.ErrorText().empty());
}

// Bytes still queued for a peer that is gone never drain: the port must not
// report them as waiting forever, or a send waits for them forever.
TEST(PortLoss, HangupWithBytesStillQueuedEndsTheWait)
{
    App();
    TestSupport::PseudoTerminal pty(LineOptions());
    ASSERT_TRUE(pty.Ok());
    MSComm comm;
    comm.SetDevicePath(QString::fromStdString(pty.SlavePath()));
    comm.SetHandshaking(0);
    ASSERT_TRUE(comm.Open()) << comm.ErrorText();
    // Blocks as a send queues them, each after the last drained, until the driver's
    // queue is full and a block stays waiting.
    bool stuck = false;
    for (int i = 0; i < 1024 && !stuck; ++i) {
        ASSERT_TRUE(comm.Output(std::string(1024, 'x')));
        stuck = !QTest::qWaitFor([&] { return comm.OutBufferCount() == 0; }, 300);
    }
    ASSERT_TRUE(stuck);
    ASSERT_GT(comm.OutBufferCount(), 0) << "nobody reads, so bytes must be waiting";
    pty.CloseMaster();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !comm.IsOpen() || comm.OutBufferCount() == 0; }, 5000))
        << "still " << comm.OutBufferCount() << " bytes waiting for a line that is gone";
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_FALSE(comm.ErrorText().empty());
}

// The same, as a send meets it: the peer reads a while, then the line goes away
// between two blocks; the send's drain wait must end.
TEST(PortLoss, HangupBetweenBlocksOfASendEndsTheDrainWait)
{
    App();
    TestSupport::PseudoTerminal pty(LineOptions());
    ASSERT_TRUE(pty.Ok());
    MSComm comm;
    comm.SetDevicePath(QString::fromStdString(pty.SlavePath()));
    comm.SetHandshaking(0);
    ASSERT_TRUE(comm.Open()) << comm.ErrorText();
    std::size_t read = 0;
    int block = 0;
    for (; block < 300 && pty.Master() >= 0; ++block) {
        if (!comm.Output(std::string(1024, 'x'))) {
            break;
        }
        (void)QTest::qWaitFor(
            [&] {
                char buf[4096];
                const ssize_t n = ::read(pty.Master(), buf, sizeof buf);
                read += n > 0 ? static_cast<std::size_t>(n) : 0;
                return comm.OutBufferCount() == 0 || read >= 8192;
            },
            1000);
        if (read >= 8192) {
            pty.CloseMaster();
        }
    }
    // What SendBuffered does next: wait until the block written last has drained.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !comm.IsOpen() || comm.OutBufferCount() == 0; }, 5000))
        << "still " << comm.OutBufferCount() << " bytes waiting for a line that is gone";
    // The next block may be queued, but the port then finds the line gone and closes.
    comm.Output(std::string(1024, 'y'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !comm.IsOpen(); }, 5000)) << "the port stayed open on a line that is gone";
    EXPECT_FALSE(comm.ErrorText().empty());
}

} // namespace

// Which port errors end a transfer as a lost line: a pulled USB adapter fails reads with
// EIO or ENXIO, in the words the system gives QSerialPort, or leaves the line hung up.
TEST(PortLoss, ErrorsOfADeviceThatWentAwayAreALostLine)
{
    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    const QString enxio = QString::fromLocal8Bit(std::strerror(ENXIO));
    const QString enodev = QString::fromLocal8Bit(std::strerror(ENODEV));
    const QString again = QString::fromLocal8Bit(std::strerror(EAGAIN));
    struct Case
    {
        const char* What;
        int Error;
        QString Text;
        bool HungUp;
        bool Lost;
    } cases[] = {
        {"resource error", QSerialPort::ResourceError, eio, false, true},
        {"write finds the line stopped by XOFF", QSerialPort::ResourceError, again, false, false},
        {"write would block on a hung-up line", QSerialPort::ResourceError, again, true, true},
        {"read fails with ENXIO", QSerialPort::ReadError, enxio, false, true},
        {"read fails with ENODEV", QSerialPort::ReadError, enodev, false, true},
        {"write fails with EIO", QSerialPort::WriteError, eio, false, true},
        {"write fails with ENXIO", QSerialPort::WriteError, enxio, false, true},
        {"read error on a hung-up line", QSerialPort::ReadError, again, true, true},
        {"passing read error", QSerialPort::ReadError, again, false, false},
        {"timeout", QSerialPort::TimeoutError, enxio, false, false},
        {"unsupported setting", QSerialPort::UnsupportedOperationError, eio, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MSComm::DeviceGone(c.Error, c.Text, c.HungUp), c.Lost) << c.What;
    }
}
