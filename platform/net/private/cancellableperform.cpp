// SPDX-License-Identifier: MIT
#include "cancellableperform.h"

namespace linkgrab::net {

namespace {

/// How long the transfer loop sleeps at most before it looks at the cancel request.
constexpr int kCancelPollMilliseconds = 50;

/// The easy handle's result once the multi handle has no transfer running.
CURLcode resultOf(CURLM *multi, CURL *easy)
{
    int left = 0;
    // Stands when no finished message for this handle is found, so that a missing result never
    // reads as success.
    CURLcode result = CURLE_RECV_ERROR;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    }
    return result;
}

} // namespace

CURLcode performCancellable(CURL *easy, TransferControl *control, const std::function<void()> &alsoWake)
{
    if (!control)
        return curl_easy_perform(easy);
    CURLM *multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    // The callback refers to this call's multi handle and to the caller's alsoWake, so it must be
    // taken back before either goes away.
    control->setWake([multi, &alsoWake] {
        curl_multi_wakeup(multi);
        alsoWake();
    });
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        // Looked at before the cancel request: a transfer that has already ended keeps its own
        // result even when a cancel came meanwhile.
        if (running == 0) {
            result = resultOf(multi, easy);
            break;
        }
        if (control->isCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Sleeps until there is network activity, a curl_multi_wakeup() or the timeout; a wake-up
        // sent just before the call makes it return at once, so none is lost.
        if (curl_multi_poll(multi, nullptr, 0, kCancelPollMilliseconds, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Comes before the cleanup, as a later cancel would otherwise wake a freed multi handle.
    control->setWake({});
    // The easy handle is detached but not freed: it stays the caller's, and transfer() still reads
    // the response code from it.
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

} // namespace linkgrab::net
