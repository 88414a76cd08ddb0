// Entry point of the widget test programs: one QApplication for the whole run,
// created after GoogleTest has taken its own flags. Listing the tests (which the
// build does to register them with CTest) needs no application object, so no
// display is needed at build time.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    }
    std::unique_ptr<QApplication> app;
    if (!listing && ::testing::GTEST_FLAG(list_tests) == false) {
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
