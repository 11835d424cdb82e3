// The "-walletnotify" runner: one worker thread runs the commands one after another from a
// bounded queue, so a flood of wallet changes can neither start a thread and a shell each nor
// hold the wallet lock while a command runs. Its queue has its own leaf lock; any thread may post.
#pragma once

#include <cstddef>
#include <string>

// The option's text with every "%s" replaced by the transaction id's hex.
[[nodiscard]] std::string WalletNotifyCommand(const std::string& strTemplate,
                                              const std::string& strTxid);

// Queues the command; when the queue is full the command is dropped and logged. The worker
// starts with the first command.
void PostWalletNotifyCommand(const std::string& strCommand);
// Lets the worker finish what is queued, then stops it (shutdown and tests); later posts start it
// again.
void StopWalletNotifyWorker();

static constexpr size_t WALLET_NOTIFY_QUEUE_MAX = 1000;
