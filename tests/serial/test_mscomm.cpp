// MSComm over a real pseudo-terminal pair: the port mapping, line settings,
// receive events, output draining, error events and the link stream on top.
#include "platform/serial/mscomm.h"

#include "formats/linkstream.h"
#include "formats/memofile.h"
#include "platform/messagebox.h"
#include "platform/settings.h"
#include "store/memostore.h"
#include "tests/support/fixtures.h"
#include "tests/support/organizer_sim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using TestSupport::OrganizerSim;
using TestSupport::S;

namespace {

// Runs an MSComm port against the far end of a simulated organizer and checks what crosses the
// line, which events are raised and what a failed open says. SetUp maps COM3 to the simulator's
// terminal in a settings file and connects a handler that logs event codes in `events` and adds
// read bytes to `got`. A test sets speed and handshaking, opens the port, then has to let the Qt
// event loop run (QTest waits) before it compares these with the simulator's record. Permission
// tests hand the device to another owner and try the open as an unprivileged user.
class MSCommTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // working terminal pair.
        ASSERT_TRUE(sim.Ok());
        ini = dir.File("palnote.ini");
        // COM3 alone gets an entry, so the other numbers still show their defaults.
        TestSupport::WriteBytes(ini, "[Ports]\r\nCOM3=" + sim.SlavePath() + "\r\n");
        comm.SetProfilePath(QString::fromStdString(ini));
        comm.SetRThreshold(1);
        QObject::connect(&comm, &MSComm::OnComm, [this] {
            events.push_back(comm.CommEvent());
            // Taking the input here empties the port's buffer at every receive event. With
            // `reading` false the event is still logged but the bytes pile up in the port.
            if (comm.CommEvent() == MSComm::comEvReceive && reading) {
                got += comm.Input();
            }
        });
    }

    // Needs a closed port, because SetCommPort is refused while one is open. Later calls in the
    // same test reopen the same terminal.
    bool OpenCom3()
    {
        comm.SetCommPort(3);
        return comm.Open();
    }

    // Line settings belong to the terminal, not to a descriptor, so the simulator's own descriptor
    // shows what the port has set through its own. If the query fails, the zeroed struct comes
    // back and the speed and size checks fail.
    termios Line() const
    {
        termios t {};
        ::tcgetattr(sim.SlaveFd(), &t);
        return t;
    }

    // Members are destroyed in reverse order, so the port goes before the terminal and the folder
    // it depends on.
    TestSupport::TempDir dir;
    OrganizerSim sim;
    std::string ini;
    MSComm comm;
    std::vector<int> events;
    std::string got;
    // Set to false before opening when a test wants unread input to build up.
    bool reading = true;
};

TEST_F(MSCommTest, PortsMapToDevicesFromTheSettingsFile)
{
    // A settings file that does not exist counts as one without entries: port n falls back to
    // ttyS(n-1), so 4 gives /dev/ttyS3.
    const QString none = QString::fromStdString(dir.File("missing.ini"));
    EXPECT_EQ(MSComm::PortDevice(1, none), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(MSComm::PortDevice(4, none), QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(MSComm::PortDevice(3, QString::fromStdString(ini)), QString::fromStdString(sim.SlavePath()));
    // The file exists but has no COM2 entry, so the default applies per port, not per file.
    EXPECT_EQ(MSComm::PortDevice(2, QString::fromStdString(ini)), QStringLiteral("/dev/ttyS1"));
    // Numbers outside 1 to 4 give an empty path instead of a made-up device such as ttyS4.
    EXPECT_TRUE(MSComm::PortDevice(0, none).isEmpty());
    EXPECT_TRUE(MSComm::PortDevice(5, none).isEmpty());
}

TEST_F(MSCommTest, EmptySettingsFileMapsEachPortToTheTablesDefault)
{
    TestSupport::WriteBytes(dir.File("empty.ini"), "");
    const Settings::File empty(dir.File("empty.ini"));
    for (int n = Settings::Port.Min; n <= Settings::Port.Max; ++n) {
        EXPECT_EQ(MSComm::PortDevice(n, QString::fromStdString(empty.Path())).toStdString(),
                  Settings::PortDevicePrefix + std::to_string(n - 1));
    }
}

TEST_F(MSCommTest, DefaultsAreThoseOfTheLink)
{
    // A new object is needed, since SetUp has already changed the fixture's port.
    MSComm fresh;
    EXPECT_EQ(fresh.InBufferSize(), 4096);
    EXPECT_EQ(fresh.OutBufferSize(), 1024);
    EXPECT_EQ(fresh.Settings(), QStringLiteral("9600,n,8,1"));
    EXPECT_FALSE(fresh.IsOpen());
    EXPECT_EQ(fresh.OutBufferCount(), 0);
    EXPECT_EQ(fresh.Input(), "");
}

TEST_F(MSCommTest, OpensTheMappedDeviceAndCloses)
{
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_FALSE(comm.SetCommPort(2)); // not while open
    EXPECT_EQ(comm.CommPort(), 3);
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(comm.SetCommPort(2));
}

TEST_F(MSCommTest, NumbersOutsideOneToFourFailWithAClearMessage)
{
    // SetCommPort's result is not looked at here; what counts is that Open refuses and names the
    // valid range.
    for (int n : {0, 5, 17}) {
        comm.SetCommPort(n);
        EXPECT_FALSE(comm.Open());
        EXPECT_NE(comm.ErrorText().find("COM1〜COM4"), std::string::npos) << comm.ErrorText();
    }
}

TEST_F(MSCommTest, MissingDeviceNamesPortAndDevice)
{
    // The file is rewritten after SetProfilePath was called, so the test also needs the mapping to
    // be read afresh rather than kept from that call.
    TestSupport::WriteBytes(ini, "[Ports]\r\nCOM1=" + dir.File("no-such-tty") + "\r\n");
    comm.SetCommPort(1);
    EXPECT_FALSE(comm.Open());
    EXPECT_NE(comm.ErrorText().find("COM1"), std::string::npos) << comm.ErrorText();
    EXPECT_NE(comm.ErrorText().find("no-such-tty"), std::string::npos) << comm.ErrorText();
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(MSCommTest, SettingsReachTheLine)
{
    struct Case
    {
        const char* Settings;
        int Handshaking;
        speed_t Speed;
        bool Xon;
        bool Rtscts;
    };
    // Handshaking works as two bits: 1 is XON/XOFF and 2 is RTS/CTS, so 3 turns on both and 0
    // neither.
    const Case cases[] = {
        {"9600,n,8,1", 0, B9600, false, false},
        {"1200,n,8,1", 1, B1200, true, false},
        {"2400,n,8,1", 2, B2400, false, true},
        {"4800,n,8,1", 3, B4800, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Settings);
        ASSERT_TRUE(comm.SetSettings(c.Settings));
        ASSERT_TRUE(comm.SetHandshaking(c.Handshaking));
        ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
        const termios t = Line();
        EXPECT_EQ(cfgetospeed(&t), c.Speed);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.Xon);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.Rtscts);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // No parity and one stop bit are the absence of these two flags.
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        comm.Close();
    }
    // Changing the settings of an open port applies them at once, "both" included.
    ASSERT_TRUE(OpenCom3());
    // The last row left the port at 4800 with handshaking 3. The speed change to 2400 must
    // therefore reach the open line without clearing CRTSCTS.
    ASSERT_TRUE(comm.SetHandshaking(3));
    ASSERT_TRUE(comm.SetSettings("2400,n,8,1"));
    const termios t = Line();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
}

TEST_F(MSCommTest, BadSettingsAreRefused)
{
    // One string per kind of mistake: empty, speed not a number, unknown parity, 9 data bits, 3
    // stop bits, and a missing field.
    for (const char* s : {"", "fast,n,8,1", "9600,x,8,1", "9600,n,9,1", "9600,n,8,3", "9600,n,8"}) {
        EXPECT_FALSE(comm.SetSettings(s)) << s;
        EXPECT_FALSE(comm.ErrorText().empty());
    }
    // A refused string leaves the earlier settings in force.
    EXPECT_EQ(comm.Settings(), QStringLiteral("9600,n,8,1"));
    EXPECT_FALSE(comm.SetHandshaking(4));
    EXPECT_FALSE(comm.SetHandshaking(-1));
}

TEST_F(MSCommTest, ReceivedBytesRaiseTheReceiveEvent)
{
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    const std::string data = OrganizerSim::Stream({OrganizerSim::DataLine(" ", "あ", "仕事", "日月")});
    // The data goes out in uneven pieces, so the receive event must work wherever the stream is
    // cut, and the pieces must join up in order.
    sim.SendChunks(OrganizerSim::Chop(data, {3, 10, 1, 40}), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= data.size(); }));
    EXPECT_EQ(got, data);
    ASSERT_FALSE(events.empty());
    for (int e : events) {
        EXPECT_EQ(e, MSComm::comEvReceive);
    }
}

TEST_F(MSCommTest, UnreadInputBeyondTheBufferRaisesOverflow)
{
    reading = false;
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    // The first 3000 bytes fit the 4096 of the input buffer; the second 3000 bring the total to
    // 6000 and cross the limit.
    sim.SendChunks({std::string(3000, 'a'), std::string(3000, 'b')}, 5);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::count(events.begin(), events.end(), int(MSComm::comEventRxOver)) > 0; }));
    // Crossing the limit is reported once, not for each further byte.
    EXPECT_EQ(std::count(events.begin(), events.end(), int(MSComm::comEventRxOver)), 1);
    // The overflow event may come before the last bytes do, so the count is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.InBufferCount() == 6000; }));
    EXPECT_EQ(comm.Input().size(), 6000u); // nothing is dropped
}

TEST_F(MSCommTest, OutputReachesTheOrganizerAndDrains)
{
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    // Exactly the size of the output buffer, the largest block that must not raise comEventTxFull.
    const std::string block(1024, 'z');
    ASSERT_TRUE(comm.Output(block));
    // Output returns with bytes still queued; they drain while the event loop runs in the wait
    // below.
    EXPECT_GT(comm.OutBufferCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm.OutBufferCount() == 0; }));
    ASSERT_TRUE(sim.WaitForBytes(1024, 5000));
    EXPECT_EQ(sim.Received(), block);
    // An event that should not come needs time in which it could have come.
    QTest::qWait(50);
    EXPECT_EQ(std::count(events.begin(), events.end(), int(MSComm::comEventTxFull)), 0);
}

TEST_F(MSCommTest, OutputBeyondTheFreeRoomRaisesTransmitBufferFull)
{
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    // 1500 bytes exceed the 1024 of the buffer, yet Output succeeds and the whole block is sent.
    // The event is a notice, not a refusal.
    ASSERT_TRUE(comm.Output(std::string(1500, 'q')));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::count(events.begin(), events.end(), int(MSComm::comEventTxFull)) == 1; }));
    ASSERT_TRUE(sim.WaitForBytes(1500, 5000));

    // Closed (and even opened again) before the event loop ran: the old port's event is dropped.
    ASSERT_TRUE(comm.Output(std::string(1500, 'r')));
    // No wait may stand between Output and this Close: a turn of the event loop would deliver the
    // event and raise the count to 2.
    comm.Close();
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    QTest::qWait(50);
    EXPECT_EQ(std::count(events.begin(), events.end(), int(MSComm::comEventTxFull)), 1);
}

// While the organizer holds the line back with XOFF the bytes wait, and a write that
// finds the line stopped (EAGAIN) is no lost line: they go out once XON comes.
TEST_F(MSCommTest, OutputHeldBackByXoffWaitsForXonAndIsNotALostLine)
{
    comm.SetHandshaking(1);
    ASSERT_TRUE(OpenCom3()) << comm.ErrorText();
    bool lost = false;
    QObject::connect(&comm, &MSComm::LineLost, [&] { lost = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return (Line().c_iflag & IXON) != 0; }));
    // 0x13 is XOFF. The wait after it gives the terminal time to stop before output begins.
    sim.SendChunks({"\x13"});
    QTest::qWait(100);
    const std::string block(4096, 'h');
    // Eight blocks make 32768 bytes, queued while the line is stopped. The pause after each lets
    // the port try to write and meet the stopped line.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(comm.Output(block)) << comm.ErrorText();
        QTest::qWait(20);
    }
    QTest::qWait(200);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(sim.Received(), "") << "the line was not held back";
    // 0x11 is XON. From here the held bytes must arrive complete.
    sim.SendChunks({"\x11"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Received().size() >= 8 * block.size(); }, 10000))
        << sim.Received().size();
    EXPECT_EQ(sim.Received(), std::string(8 * block.size(), 'h'));
    EXPECT_FALSE(lost);
}

TEST_F(MSCommTest, OutputOnAClosedPortFails)
{
    EXPECT_FALSE(comm.Output("abc"));
    EXPECT_FALSE(comm.ErrorText().empty());
}

TEST_F(MSCommTest, RaisedEventsReachTheHandler)
{
    // The handler has run by the time RaiseEvent returns, with no turn of the event loop and on a
    // port that was never opened.
    comm.RaiseEvent(MSComm::comEventOverrun);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], 1006);
    EXPECT_EQ(comm.CommEvent(), 1006);
}

TEST_F(MSCommTest, LinkStreamSendsExactlyTheMemoBytes)
{
    // Store is shared by the whole program, so records left by another test would change the
    // expected stream.
    Store.Clear();
    for (int i = 0; i < 60; ++i) {
        MemoRecord& r = Store.Record[Store.RecordCount++];
        r.Tag = "D";
        // Every fourth memo is secret (0, 4, 8 and so on), 15 of the 60.
        r.Secret = i % 4 ? " " : "*";
        r.CategoryCode = S(i % 2 ? "あ" : "い");
        r.CategoryName = S("分類");
        r.Text = S("送信のためのメモ本文") + std::to_string(i);
    }
    Store.RebuildIndex();
    // Secrets are shown just while the expected bytes are built, so that the index lists all 60
    // memos. They are hidden again before the send, which must include them all the same.
    Store.SecretShown = true;
    Store.RebuildIndex();
    std::string want = MemoItemLine() + MemoTitleLine();
    for (int p = 0; p < Store.VisibleCount; ++p) {
        want += MemoDataLine(Store, Store.VisibleIndex[p]);
    }
    want += '\x1A';
    Store.SecretShown = false;
    Store.RebuildIndex();

    LinkSession link;
    link.WaitTurn = LinkEventLoopTurn;
    link.Port = &comm;
    link.PortNumber = 3;
    link.PortSpeed = "9600";
    link.PortHandshaking = 2;
    // Carries the session's number, speed and handshaking over to the port, and so comes before
    // Open.
    ASSERT_TRUE(ApplyPortSettings(link));
    ASSERT_TRUE(comm.Open()) << comm.ErrorText();
    link.LinkState = LinkSendingAll;
    SendData(link, Store);
    // SendData must not return while output is still waiting in the port.
    EXPECT_EQ(comm.OutBufferCount(), 0);
    ASSERT_TRUE(sim.WaitForByte('\x1A', 5000));
    EXPECT_EQ(sim.Received(), want);
    // Guards the test itself: the stream must be over twice the 1024-byte output buffer, so that
    // sending it takes more than one filling.
    EXPECT_GT(want.size(), 2048u);
    EXPECT_FALSE(Store.SecretShown);
}

} // namespace

TEST_F(MSCommTest, MissingDeviceSaysTheAdapterIsNotConnected)
{
    // A device path set directly takes the place of the COM number and its mapping.
    comm.SetDevicePath(QString::fromStdString(dir.File("ttyUSB7")));
    EXPECT_FALSE(comm.Open());
    EXPECT_EQ(comm.ErrorText(), dir.File("ttyUSB7") + " を開けません: 機器が接続されていません (デバイスがありません)");
}

TEST_F(MSCommTest, DeviceTheUserMayNotUseNamesItsGroupAndTheFix)
{
    // The group is whatever owns the device, read from it, not a name assumed. Root gives the
    // line to dialout (else to root's group), as udev does with an adapter, and the
    // unprivileged user is not in it.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing the device to a group the user is not in takes root";
    }
    // Systems without a dialout group fall back to group 0.
    const group* dialout = ::getgrnam("dialout");
    ASSERT_EQ(::chown(sim.SlavePath().c_str(), 0, dialout ? dialout->gr_gid : 0), 0);
    // Mode 0660 shuts out everyone but owner and group, so the open fails for lack of permission.
    ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0660), 0);
    struct stat st;
    ASSERT_EQ(::stat(sim.SlavePath().c_str(), &st), 0);
    const group* g = ::getgrgid(st.st_gid);
    const std::string groupName = g ? g->gr_name : std::to_string(st.st_gid);
    const std::string device = sim.SlavePath();
    // Root passes the mode check, so the open is tried as an ordinary user. Status 2 means the
    // device opened, 1 that the text differed, 0 that it matched.
    const int status = TestSupport::RunUnprivileged([&] {
        // Looked up inside the callback, where the user id is already the unprivileged one.
        const passwd* p = ::getpwuid(::getuid());
        const std::string user = p ? p->pw_name : std::to_string(::getuid());
        MSComm c;
        c.SetDevicePath(QString::fromStdString(device));
        if (c.Open()) {
            return 2;
        }
        const std::string want = device + " を開けません: このデバイスを使う権限がありません。sudo usermod -aG "
            + groupName + " " + user + " で " + groupName + " グループに入り、ログインし直してください";
        if (c.ErrorText() != want) {
            std::fprintf(stderr, "got:  %s\nwant: %s\n", c.ErrorText().c_str(), want.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A group is named only where it may read and write the device. A device that only its
// owner may use gets the owner and the way to give access; where the user owns the device
// or is in its group already, there is no group to join and the system's text stands.
TEST_F(MSCommTest, DeviceNoGroupOfTheUserMayUseNamesNoGroupToJoin)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing the device to another owner takes root";
    }
    // The expected text names nobody, so this must be the account that RunUnprivileged switches
    // to.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t user = nobody->pw_uid;
    const gid_t usersGroup = nobody->pw_gid;
    const std::string ownerOnly = "このデバイスを使う権限がありません。所有者の root しか使えないため、udev の規則 "
                                  "(README 参照) で nobody も使えるようにしてください";
    const std::string refused = QString::fromLocal8Bit(std::strerror(EACCES)).toStdString();
    // The system applies just the first class that matches: owner, then group, then others. With
    // 0606 a member of the group is refused although others may read and write; with 0066 the
    // owner is refused although everyone else may. Neither case is cured by joining a group, so
    // the system's own text is expected.
    const struct
    {
        const char* Name;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        std::string Want;
    } cases[] = {
        {"root's alone", 0, 0, 0600, ownerOnly},
        {"root's group may only read", 0, 0, 0640, ownerOnly},
        {"the user's own group may not", 0, usersGroup, 0600, ownerOnly},
        {"others may, the user's group may not", 0, usersGroup, 0606, refused},
        {"the user's own, shut to the user", user, 0, 0066, refused},
    };
    const std::string device = sim.SlavePath();
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(device.c_str(), c.Owner, c.Group), 0) << c.Name;
        ASSERT_EQ(::chmod(device.c_str(), c.Mode), 0) << c.Name;
        const int status = TestSupport::RunUnprivileged([&] {
            MSComm port;
            port.SetDevicePath(QString::fromStdString(device));
            if (port.Open()) {
                return 2;
            }
            const std::string want = device + " を開けません: " + c.Want;
            if (port.ErrorText() != want) {
                std::fprintf(stderr, "got:  %s\nwant: %s\n", port.ErrorText().c_str(), want.c_str());
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(status, 0) << c.Name;
    }
}

TEST_F(MSCommTest, DeviceAnotherProgramHoldsSaysItIsInUse)
{
    // The port takes the line for itself; the system lets root past that, so a user tries.
    ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0666), 0);
    const std::string device = sim.SlavePath();
    const int status = TestSupport::RunUnprivileged([&] {
        MSComm first;
        first.SetDevicePath(QString::fromStdString(device));
        if (!first.Open()) {
            std::fprintf(stderr, "first: %s\n", first.ErrorText().c_str());
            return 2;
        }
        // `first` is still in scope and holds the line while this one tries.
        MSComm second;
        second.SetDevicePath(QString::fromStdString(device));
        if (second.Open()) {
            return 3;
        }
        const std::string want = device + " を開けません: ほかのプログラムが使用中です";
        if (second.ErrorText() != want) {
            std::fprintf(stderr, "got:  %s\nwant: %s\n", second.ErrorText().c_str(), want.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(MSCommTest, NodeWithoutADeviceBehindItSaysTheAdapterIsNotConnected)
{
    // Opening a socket's node fails with ENXIO, as does the node of a removed adapter's driver.
    const std::string node = dir.File("ttyUSB0");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the ending zero byte copied below.
    ASSERT_LT(node.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, node.c_str(), node.size() + 1);
    // Binding is what creates the node in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    comm.SetDevicePath(QString::fromStdString(node));
    EXPECT_FALSE(comm.Open());
    // Same text as for a missing path, though here the node exists: to the user both mean an
    // unplugged adapter.
    EXPECT_EQ(comm.ErrorText(), node + " を開けません: 機器が接続されていません (デバイスがありません)");
    ::close(s);
}
