// The resets and hooks tests use to put process-wide state back to its start or to replace one
// answer: declared only here, so that no production code can reach them. Each is defined beside
// the state it touches, under that state's own lock; the .cpp files defining them include this
// header, nothing else under src/ does (scripts/check-layers refuses it). Declarations only, with
// forward-declared types, so that a test of any folder may include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class uint256;

// platform

// Closes the descriptors kept by LockFileForProcessLife, releasing their locks.
void ReleaseProcessFileLocksForTests();

// util

// The fast generator at its start values and no performance data read, as when the process
// starts.
void ResetRandomStateForTests();
// Forget the open log, the held text and this thread's category set, as at start.
void ResetDebugLogForTests();

// script

// Forget every entry of the verified-signature cache, as when the process starts.
void ClearSignatureCacheForTests();

// chain

// Appends start at file 1 again.
void ResetBlockFileNumberForTests();
// The hardened table in force instead of the network's (null: the network's again), so that the
// rule that refuses another block at a listed height can be shown; the networks list no height
// above the genesis block. Set while no block is being checked.
void SetHardenedCheckpointsForTests(const std::map<int, uint256>* pcheckpoints);
// Frees every block index entry and puts the globals back to their start values.
void ClearBlockIndexForTests();
// Forgets the height cache, the catching-up statics and the remembered coinbase id.
void ResetBlockTreeStateForTests();

// validation

// Clears the shutdown request.
void ResetShutdownRequestForTests();
// Both free-transaction rate limiters start empty again.
void ResetFreeRateLimitersForTests();
// Answers in place of the file system how many bytes the data directory's volume has available
// (false: it cannot tell); null gives the file system back. Set while no block is being written.
using FreeSpaceQuery = std::function<bool(uint64_t& nAvailableRet)>;
void SetFreeSpaceQueryForTests(FreeSpaceQuery query);
// Frees every stored orphan block.
void ClearOrphanBlocksForTests();

// net

// Request spacing and the node ids back to their start values.
void ResetRequestSpacingForTests();
// How often WakeSocketThread has been called in this process.
[[nodiscard]] uint64_t SocketWakesForTests();
// Empty connection registry, local addresses, networks and totals.
void ResetNetworkStateForTests();
// Back to the peer time state at start (no samples but the initial 0, no warning given, an offset
// of 0).
void ResetPeerTimeDataForTests();

// protocol

// Empty download bookkeeping and salts drawn again.
void ResetPeerProtocolStateForTests();
// Lowers the most items a "getblocks", "getheaders" or "mempool" answer carries, so that a short
// chain or pool reaches them; the reset above restores the protocol's.
void SetAnswerLimitsForTests(int nGetBlocks, int nHeaders, size_t nPoolItems);
// The trickle salt and the address re-announcement clock back to their start.
void ResetSendStateForTests();
// The salt that picks which transaction announcements wait for a trickle turn.
void SetTrickleSaltForTests(const uint256& salt);
// The key alerts are verified with instead of the chain's (empty: the chain's), and an empty
// store.
void SetAlertKeyForTests(const std::vector<unsigned char>& vchKey);
void ClearAlertsForTests();

// wallet

// Lets the next WalletFlushThread run.
void ResetWalletFlushThreadForTests();
// Replaces the flush thread's 500 ms pause before each pass, so that a test runs the passes one by
// one. The replacement must be an interruption point. Set it before the thread starts and clear it
// (null) after the thread has ended.
void SetWalletFlushPauseForTests(std::function<void()> pause);
// Makes record writes fail: while a fault is set, every put and delete of a CDB handle (and every
// record put of a rewrite) first asks it, and a non-zero answer is returned as the library's
// error. Set and cleared by one test thread while no handle is open.
typedef std::function<int()> CDBWriteFault;
void SetDatabaseWriteFaultForTests(CDBWriteFault fault);
// The checkpoints made so far that flush the log whatever its size or age (a writing handle's
// close, a file flushed, detached or its log history discarded).
[[nodiscard]] uint64_t ForcedCheckpointsForTests();
// Sees every read buffer a handle is done with (the item the library returned and the copy Read
// decodes from) after it was wiped and before it is freed. Set while no handle is open.
typedef std::function<void(const unsigned char*, size_t)> CDBReleasedBufferObserver;
void SetReleasedBufferObserverForTests(CDBReleasedBufferObserver observer);

// mining

// Clears the hash meter.
void ResetHashMeterForTests();
// Forget the last stake search time.
void ResetStakeSearchForTests();

// rpc

// The server is reached from loopback alone in tests: the address filter judges every peer as
// this address instead of its own (empty: its own).
void SetRpcPeerAddressForTests(const std::string& strAddress);
// Both work caches and the template cache start empty again.
void ResetWorkCachesForTests();

// masternode

// Sporks: empty stores, no private key, the built-in public key.
void ResetSporksForTests();
// Payment winners: no votes, no keys but the built-in public key, nothing signed yet.
void ResetPaymentWinnersForTests();
void ClearBlockHashCacheForTests();
// Forget that the masternode cache was loaded.
void ResetMasternodeCacheStateForTests();
// Forget that the chain was once synced.
void ResetChainSyncedForTests();

// node

// Drops the data directory lock and its record, as at process start.
void ResetDataDirectoryLockForTests();
// The settings StartupMixingSettings writes, back at their values before start-up.
void ResetMixingSettingsForTests();
// Clears what start-up set (settings, the lock record), as at process start.
void ResetStartupStateForTests();
