// A connected node as block processing and the block download see it.
#pragma once

#include "net/node.h"
#include "validation/blockpeers.h"

// Lets block processing drive a connected node without knowing CNode: reads and reference getters
// go straight to the node's fields, and the queueing calls wrap a block hash as a MSG_BLOCK item.
// It holds a plain pointer and owns nothing, so the node must outlive the adapter.
class CNodeBlockPeer : public CBlockPeer
{
public:
    explicit CNodeBlockPeer(CNode* pnodeIn) : pnode(pnodeIn) {}
    int GetId() const override { return pnode->id; }
    int GetStartingHeight() const override { return pnode->nPeerStartHeight; }
    CBlockIndexEntry*& LastGetBlocksStart() override { return pnode->pentryLastGetBlocksStart; }
    uint256& LastGetBlocksStop() override { return pnode->hashLastGetBlocksStop; }
    void PushGetBlocks(const CBlockLocator& locator, const uint256& hashStop) override
    {
        pnode->QueueMessage("getblocks", locator, hashStop);
    }
    void QueueInventory(const uint256& hashBlock) override
    {
        pnode->QueueInventory(CInv(MSG_BLOCK, hashBlock));
    }
    void RequestLater(const uint256& hashBlock) override
    {
        pnode->RequestLater(CInv(MSG_BLOCK, hashBlock), true);
    }

private:
    CNode* pnode;
};
