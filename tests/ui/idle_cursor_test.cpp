// SPDX-License-Identifier: GPL-3.0-or-later
// The text cursor of the file-name box blinks while the user works and stands still once the
// window is left alone, so that an idle or waiting program is not woken twice a second; the
// next key or click makes it blink again.
#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include "ui/idle_cursor.h"

using namespace quenbix::ui;

class IdleCursorTest : public QObject {
    Q_OBJECT
  private slots:
    void stopsWhenLeftAloneAndBlinksAgainAtInput();
};

void IdleCursorTest::stopsWhenLeftAloneAndBlinksAgainAtInput() {
    QApplication::setCursorFlashTime(1000);
    QLineEdit box;
    box.show();
    box.setFocus();
    {
        IdleCursor cursor(50);
        QVERIFY(cursor.Blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
        QTRY_VERIFY(!cursor.Blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);

        // A key in the box: blinking again at the platform's rate, then still again.
        QTest::keyClick(&box, Qt::Key_A);
        QVERIFY(cursor.Blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
        QCOMPARE(box.text(), QString("a"));
        QTRY_VERIFY(!cursor.Blinking());
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
        QTRY_VERIFY(!cursor.Blinking());
    }
    // Gone, it leaves the platform's blink as it found it.
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 1000);
}

QTEST_MAIN(IdleCursorTest)
#include "idle_cursor_test.moc"
