#pragma once

// Shared set-up of the libKorrin.so tests: the library loaded from the build's bin folder as the tool loads
// it, and one virtual token in "Tarvik Token 00 00" whose state file each test rewrites.

#include "Testbed.h"
#include "device/KorrinApi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarvik::testing {

struct KorrinApi {
#define TARVIK_DECLARE_ENTRY(name) PFN_##name name = nullptr;
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_DECLARE_ENTRY)
#undef TARVIK_DECLARE_ENTRY
    int bound = 0;
};

// Loads the library once per process; the handle stays open for the life of the test program.
inline const KorrinApi& korrin() {
    static const KorrinApi api = [] {
        KorrinApi a;
        const std::string path = qEnvironmentVariable("TARVIK_BIN_DIR").toStdString() + "/libKorrin.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
            return a;
        }
#define TARVIK_BIND_ENTRY(name)                                                                              \
    a.name = reinterpret_cast<PFN_##name>(dlsym(handle, #name));                                             \
    a.bound += a.name != nullptr ? 1 : 0;
        TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_BIND_ENTRY)
#undef TARVIK_BIND_ENTRY
        return a;
    }();
    return api;
}

inline const std::string kDefaultKey = testbed::defaultKeyHex().toStdString();
inline constexpr const char* kOtherKey = "00112233445566778899AABBCCDDEEFF";

class KorrinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        token_ = std::make_unique<testbed::VirtualToken>(0, testbed::TokenState{});
        ASSERT_TRUE(token_->ok()) << token_->error().toStdString();
    }
    static void TearDownTestSuite() { token_.reset(); }

    void SetUp() override {
        ASSERT_EQ(korrin().bound, 17);
        ASSERT_TRUE(token_->insert()) << token_->error().toStdString();
        ASSERT_TRUE(token_->setState(testbed::TokenState{})) << token_->error().toStdString();
    }

    // Puts the token into `state`; it answers the next command from it.
    static void use(const testbed::TokenState& state) {
        ASSERT_TRUE(token_->setState(state)) << token_->error().toStdString();
    }
    static testbed::TokenState state() { return token_->state(); }
    static const char* reader() { return token_->reader(); }
    static const KorrinApi& api() { return korrin(); }
    static const char* key() { return kDefaultKey.c_str(); }

    static inline std::unique_ptr<testbed::VirtualToken> token_;
};

} // namespace tarvik::testing
