// main() for widget tests: a QApplication on the offscreen platform with the
// pinned substitute fonts, so that pixels do not depend on what is installed.
#include "Theme.h"
#include "UiHelpers.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class TEndModalTimers : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { Vorla::Test::EndModalTimers(); }
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Vorla::InstallFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TEndModalTimers);
    return RUN_ALL_TESTS();
}
