// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program on a calculator's own USB port (the virtual USB calculator): the Cable
// menu lists it, Send and a double-click go as requests to send, Screen Shot puts the colour
// screen on the clipboard in colour, Receive says the calculator sends nothing by itself.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QtTest>

#include "link/link_state.h"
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

QTEST_MAIN(UsbDialogTest)
#include "usb_dialog_test.moc"
