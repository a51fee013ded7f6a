#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Test classes of one folder share one executable. Each .cpp ends with VELOR_TEST(ClassName); the
// build registers every class with CTest as "<folder>.<ClassName>" and runs it as
// `<executable> ClassName [QtTest options]`.
namespace TestRegistry {

struct Entry {
    const char *name;
    std::function<std::unique_ptr<QObject>()> create;
};

int add(const char *name, std::function<std::unique_ptr<QObject>()> create);
const std::vector<Entry> &entries();

} // namespace TestRegistry

#define VELOR_TEST(Class)                                                                          \
    static const int velorTestRegistration_##Class =                                               \
        TestRegistry::add(#Class, [] { return std::unique_ptr<QObject>(new Class); });
