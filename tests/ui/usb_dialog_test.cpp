// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program on a calculator's own USB port (the virtual USB calculator): the Cable
// menu lists it, Send and a double-click go as requests to send, Screen Shot puts the colour
// screen on the clipboard in colour, Receive says the calculator sends nothing by itself, and
// the calculator window lists and fetches over it.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "link/link_state.h"
#include "ui/calculator_window.h"
#include "ui/dialog_template.h"
#include "ui/ui_fixture.h"
#include "vcalc/usb_calculator.h"

using namespace quenbix;
using namespace quenbix::test;
using namespace quenbix::ui;

class UsbDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void menuListsTheUsbCablesAndSendGoesOverUsb();
    void colourScreenShotReachesTheClipboardInColour();
    void calculatorWindowListsAndGetsOverUsb();
    void calculatorWindowOnAUsbCalculatorThatFails_data();
    void calculatorWindowOnAUsbCalculatorThatFails();
};

static vcalc::UsbCalculator* UsbCalc(MainDialog& d) {
    return dynamic_cast<vcalc::UsbCalculator*>(d.State().Usb);
}

void UsbDialogTest::menuListsTheUsbCablesAndSendGoesOverUsb() {
    DialogFixture f("virtual-usb:ti84pce");
    WriteFile(f.Dir() + "/hello.8xp", FixtureBytes("ti83p_hello.8xp"));
    MainDialog& d = f.dialog();
    d.RefreshLists();
    QVERIFY(d.CableAction("virtual-usb:ti84pce"));
    QVERIFY(d.CableAction("virtual-usb:ti89t"));
    QVERIFY(d.CableAction("usb"));
    QVERIFY(d.CableAction("usbsock"));
    QVERIFY(d.CableAction("virtual-usb:ti84pce")->isChecked());
    vcalc::UsbCalculator* calc = UsbCalc(d);
    QVERIFY(calc);
    QVERIFY(DoubleClick(List(d, kIdFileList), "hello.8xp"));
    QCOMPARE(calc->Memory().size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(calc->Memory()[0].name), QString("HELLO"));
    QVERIFY(f.questions.messages.empty());

    // Receive: nothing comes unasked over USB; the user learns to fetch.
    Button(d, kIdReceive)->click();
    QCOMPARE(f.questions.messages.size(), std::size_t{1});
    QVERIFY(f.questions.messages[0].text.find("quenbix-cli get") != std::string::npos);
}

void UsbDialogTest::colourScreenShotReachesTheClipboardInColour() {
    DialogFixture f("virtual-usb:ti84pce");
    MainDialog& d = f.dialog();
    vcalc::UsbCalculator* calc = UsbCalc(d);
    QVERIFY(calc);
    // A red pixel at (10, 5), a green one at (11, 5) in RGB 565.
    std::vector<std::uint8_t>& screen = calc->Screen();
    const auto put = [&](int x, int y, std::uint16_t px) {
        screen[2 * (y * 320 + x)] = static_cast<std::uint8_t>(px >> 8);
        screen[2 * (y * 320 + x) + 1] = static_cast<std::uint8_t>(px);
    };
    put(10, 5, 0xF800);
    put(11, 5, 0x07E0);
    Button(d, kIdScreenShot)->click();
    QCOMPARE(QString::fromStdString(f.Status()), QString("Screen copied to clipboard. Ready."));
    const QImage image = QGuiApplication::clipboard()->image();
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(QColor(image.pixel(10, 5)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(11, 5)), QColor(0, 255, 0));
}

// A virtual TI-84 Plus CE chosen in the Cable menu while the window shows a link-port
// calculator: the window follows, lists the CE's variables and fetches one into the main
// window's directory, the file as the calculator holds it.
void UsbDialogTest::calculatorWindowListsAndGetsOverUsb() {
    DialogFixture f("virtual:ti86");
    MainDialog& d = f.dialog();
    d.CalculatorAction()->trigger();
    CalculatorWindow* w = d.CalcWindow();
    QVERIFY(w);
    d.CableAction("virtual-usb:ti84pce")->trigger();
    vcalc::UsbCalculator* calc = UsbCalc(d);
    QVERIFY(calc);
    const std::vector<unsigned char> hello = FixtureBytes("ti83p_hello.8xp");
    const std::string loaded = f.Dir() + "/hello-loaded.8xp";
    WriteFile(loaded, hello);
    std::string error;
    QVERIFY2(calc->LoadFile(loaded, error), error.c_str());
    std::filesystem::remove(loaded);

    w->Refresh();
    QCOMPARE(w->StatusLine()->text(), QString("1 variable listed. Ready."));
    QVERIFY(w->InfoLine()->text().startsWith("TI-84 Plus CE"));
    // Its own USB port tells the free RAM, which the listing then says.
    QVERIFY2(w->InfoLine()->text().contains(" bytes free, 1 variable"),
             qPrintable(w->InfoLine()->text()));
    QCOMPARE(w->List()->topLevelItemCount(), 1);
    QCOMPARE(w->List()->topLevelItem(0)->text(CalculatorWindow::kName), QString("HELLO"));

    const auto before = f.Entries();
    w->List()->topLevelItem(0)->setSelected(true);
    w->GetSelected();
    QCOMPARE(w->StatusLine()->text(), QString("1 received. Ready."));
    std::vector<std::string> added;
    for (const std::string& e : f.Entries())
        if (std::find(before.begin(), before.end(), e) == before.end()) added.push_back(e);
    QCOMPARE(added.size(), std::size_t{1});
    const std::vector<unsigned char> got = ReadFileBytes(f.Dir() + "/" + added[0]);
    // The same variable: the header's comment may differ, the entries and checksum may not.
    QCOMPARE(got.size(), hello.size());
    QVERIFY(std::equal(got.begin() + 53, got.end(), hello.begin() + 53));
    QVERIFY(f.questions.messages.empty());

    // The calculator tells its model; no group file or backup comes over its own port, so
    // those buttons are off (their tooltips say to use Get); Delete is there.
    QVERIFY(!w->findChild<QComboBox*>()->isEnabled());
    // The box names the calculator that answered, not the first model of its list.
    QCOMPARE(w->findChild<QComboBox*>()->currentIndex(), -1);
    QCOMPARE(w->findChild<QComboBox*>()->placeholderText(), QString("TI-84 Plus CE"));
    QVERIFY(!w->Button("Get as Group...")->isEnabled());
    QVERIFY(!w->Button("Back Up...")->isEnabled());
    QVERIFY(w->Button("Delete...")->isEnabled());
}

void UsbDialogTest::calculatorWindowOnAUsbCalculatorThatFails_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("unplugAfter"); // bulk transfers, for the unplug
    QTest::addColumn<bool>("duringGet");
    for (bool get : {false, true}) {
        const char* what = get ? "get" : "listing";
        QTest::newRow(qPrintable(QString("never answers, %1").arg(what)))
            << static_cast<int>(vcalc::UsbFault::NeverAnswer) << 0 << get;
        QTest::newRow(qPrintable(QString("error code, %1").arg(what)))
            << static_cast<int>(vcalc::UsbFault::ErrorCode) << 0 << get;
        QTest::newRow(qPrintable(QString("oversized packet, %1").arg(what)))
            << static_cast<int>(vcalc::UsbFault::OversizedPacket) << 0 << get;
        for (int n : {1, 4, 9, 16})
            QTest::newRow(qPrintable(QString("unplugged after %1, %2").arg(n).arg(what)))
                << static_cast<int>(vcalc::UsbFault::Unplug) << n << get;
    }
}

// Whatever the calculator on its own port does, the window's listing or Get ends within the
// wait, leaves the window and the dialog idle, keeps no file unless it came whole and never
// says it succeeded when it did not.
void UsbDialogTest::calculatorWindowOnAUsbCalculatorThatFails() {
    QFETCH(int, fault);
    QFETCH(int, unplugAfter);
    QFETCH(bool, duringGet);
    DialogFixture f("virtual-usb:ti84pce");
    MainDialog& d = f.dialog();
    vcalc::UsbCalculator* calc = UsbCalc(d);
    QVERIFY(calc);
    const std::string loaded = f.Dir() + "/hello-loaded.8xp";
    WriteFile(loaded, FixtureBytes("ti83p_hello.8xp"));
    std::string error;
    QVERIFY2(calc->LoadFile(loaded, error), error.c_str());
    std::filesystem::remove(loaded);
    d.CalculatorAction()->trigger();
    CalculatorWindow* w = d.CalcWindow();
    w->SetAnswerWait(std::chrono::milliseconds(150));
    if (duringGet) {
        w->Refresh();
        QCOMPARE(w->List()->topLevelItemCount(), 1);
        w->List()->selectAll();
    }
    const auto before = f.Entries();
    if (static_cast<vcalc::UsbFault>(fault) == vcalc::UsbFault::Unplug)
        calc->SetUnplugAfter(unplugAfter);
    else
        calc->InjectFault(static_cast<vcalc::UsbFault>(fault));
    if (duringGet)
        w->GetSelected();
    else
        w->Refresh();
    QVERIFY(!d.CommandRunning());
    QVERIFY(w->Button("Refresh")->isEnabled());
    const QString status = w->StatusLine()->text();
    if (duringGet) {
        if (status != "1 received. Ready.") QCOMPARE(f.Entries(), before);
    } else if (w->List()->topLevelItemCount() == 0) {
        QVERIFY2(status.startsWith("The calculator did not list"), qPrintable(status));
    }
}

QTEST_MAIN(UsbDialogTest)
#include "usb_dialog_test.moc"
