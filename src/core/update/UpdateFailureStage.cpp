/*
 * Sorts an update failure into a stage and decides whether it is worth reporting. The error and
 * its causes are flattened into a short list, and a fixed series of tests runs over that whole
 * list until one matches. The order of the tests is part of the result, because one chain can
 * satisfy several of them. The reporting decision does not use the stage.
 */
#include "core/update/UpdateFailureStage.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tessary::UpdateFailures {
namespace {

// How many errors of a chain are looked at.
constexpr std::size_t kChainDepth = 6;

// An installation the user put off; this updater never asks, but the code is
// kept out of the reports with the others all the same.
constexpr std::int64_t kInstallationDeferred = 4008;

// The pointers borrow from the error and its shared causes, so the list is valid only while that
// error lives. A seventh error in a chain is left out and cannot influence the stage.
std::vector<const UpdateError*> chainOf(const UpdateError& error) {
    std::vector<const UpdateError*> chain;
    for (const UpdateError* e = &error; e != nullptr && chain.size() < kChainDepth; e = e->underlying.get()) {
        chain.push_back(e);
    }
    return chain;
}

bool in(std::int64_t code, std::initializer_list<std::int64_t> codes) {
    return std::ranges::find(codes, code) != codes.end();
}

bool is(const UpdateError& e, std::string_view domain, std::initializer_list<std::int64_t> codes) {
    return e.domain == domain && in(e.code, codes);
}

}  // namespace

std::string_view rawValue(UpdateFailureStage stage) {
    switch (stage) {
        case UpdateFailureStage::network:
            return "network";
        case UpdateFailureStage::http:
            return "http";
        case UpdateFailureStage::xml:
            return "xml";
        case UpdateFailureStage::signature:
            return "signature";
        case UpdateFailureStage::permission:
            return "permission";
        case UpdateFailureStage::other:
            break;
    }
    // Without a default label, compilers that check switches can warn when a new stage has no text
    // here.
    return "other";
}

UpdateFailureStage failureStage(const UpdateError& error) {
    const auto chain = chainOf(error);
    const auto any = [&](const std::function<bool(const UpdateError&)>& test) {
        return std::ranges::any_of(chain, [&](const UpdateError* e) { return test(*e); });
    };
    constexpr auto updater = UpdateError::updaterDomain;
    // Must come before the network test, which accepts every code of the URL domain and would
    // claim -1011 too. A download error 2001 carrying HTTP status 404 therefore ends as http, not
    // network.
    if (any([](const UpdateError& e) {
            return is(e, UpdateError::urlDomain, {-1011}) ||
                   (e.httpStatus && *e.httpStatus >= 400 && *e.httpStatus <= 599);
        })) {
        return UpdateFailureStage::http;
    }
    if (any([&](const UpdateError& e) { return is(e, updater, {1000, 1002}); })) return UpdateFailureStage::xml;
    if (any([&](const UpdateError& e) { return is(e, updater, {1, 2, 3001, 3002}); })) {
        return UpdateFailureStage::signature;
    }
    // POSIX 1 and 13 are EPERM and EACCES. They count at any examined depth, so an updater error
    // 4000 caused by 13 is a permission failure, while 4000 alone falls through to other.
    if (any([&](const UpdateError& e) {
            return is(e, updater, {1003, 1005, 4001, 4012}) || is(e, UpdateError::cocoaDomain, {257, 513}) ||
                   is(e, UpdateError::posixDomain, {1, 13});
        })) {
        return UpdateFailureStage::permission;
    }
    if (any([&](const UpdateError& e) { return e.domain == UpdateError::urlDomain || is(e, updater, {2001}); })) {
        return UpdateFailureStage::network;
    }
    return UpdateFailureStage::other;
}

bool shouldReportFailure(const UpdateError& error) {
    // Nothing newer, a cycle stopped (quit) and a deferred installation end a
    // cycle without a fault worth a report.
    if (error.domain != UpdateError::updaterDomain) return true;
    return !in(error.code, {UpdateError::noUpdate, UpdateError::cycleCancelled, kInstallationDeferred});
}

}  // namespace tessary::UpdateFailures
