// The seams through which the lower folders reach the code above them, filled in one place: every
// CInstalledService in the tree, with the implementation this node installs. Start-up calls
// InstallServices on its own thread before the network starts; shutdown calls UninstallServices
// once the RPC server and the network threads have stopped and before the objects behind the
// seams go. Both run while no other thread uses a seam.
//
// seam                   asked by                          implemented by
// g_masternodeServices   block checks, block processing,   the masternode context's chain
//                        the coinstake                     services (until then the defaults:
//                                                          no winners)
// g_mixingServices       transaction and block checks,     the mixing and Swiftlock code (no
//                        block processing                  locks, nothing to do)
// g_sporkServices        block and lock checks, spork RPC  the spork manager, through the
//                                                          masternode context (built-in values)
// peerCommands           peer message processing: the      each command's owner (the masternode,
//                        commands the chain does not own   mixing, Swiftlock and spork code)
// g_peerMessageHooks     inventory and data requests       the node's hooks, which hand sporks
//                                                          and payment votes to the masternode
//                                                          context's and the mixing items to the
//                                                          mixing context's
// g_guiShellServices     alerts                            the GUI shell
// g_veilmixPoolView      the wallet's mixing                the mixing pool (an idle pool)
// g_mixingPoolView       the masternode list's closing of  the mixing pool (no session
//                        mixing connections                masternode)
// g_mixingWallet         the mixing pool                   the main wallet (no wallet)
// g_rpcNodeServices      the RPC dispatch and server       this node (CNodeRpcServices)
// g_blockTreeListener    adding a block to the tree        the best-chain code, for the program's
//                                                          whole life
// g_blockPeerList        block announcements               the peer protocol, with its message
//                                                          handlers (ConnectChainMessageHandlers)
// Left at their defaults, which are this node's answers; tests install their own:
// g_collateralSpendTest  the masternode status checks      IsCollateralSpendable
// g_walletRelockScheduler
//                        walletpassphrase's relock         the RPC server's timer
// g_txDbEnv              opening the index database        LevelDB's default environment
//
// Every seam but the GUI shell's (which the GUI, above this folder, installs) and every peer
// command is one row of a single table in services.cpp, installed step by step in the table's
// order and taken back in the reverse order. The masternode step's first row makes the masternode
// context (CMasternodeContext, with the list, winners and sporks it forwards to) and the mixing
// context (CMixingContext, with the pool, the instant locks and the broadcasts); taking that row
// back, the step's last, drops both.
#pragma once

#include <string>

// The node's own services go in before the chain loads; the masternode, mixing, Swiftlock and
// spork code (seams and peer commands) once the signers have their public keys.
enum class InstallStep
{
    NODE,
    MASTERNODE_CODE
};

// False, with the reason, when a peer command of the step already has another handler; the rows
// before it stay installed until the step is taken back.
[[nodiscard]] bool InstallServices(InstallStep step, std::string& strError);
// The step's rows back at their defaults; a command is unregistered only when this node
// registered it.
void UninstallServices(InstallStep step);
// The node's own step.
void InstallServices();
void UninstallServices();
// "mncache.dat" at shutdown, by a process that holds the data directory; nothing until the
// masternode list exists.
void ShutdownSaveMasternodeCache();
