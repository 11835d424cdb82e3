// The one seam through which a lower folder reaches code that sits above it: an interface, a
// default that answers until the upper code installs its own, and the installed object. Start-up
// installs before the threads that call it run and shutdown removes it before the object goes;
// the pointer itself is atomic, and the installed object guards its own state.
#pragma once

#include <atomic>

template <typename Service>
class CInstalledService
{
public:
    // defaultService answers while nothing is installed; it must live for the whole program.
    constexpr explicit CInstalledService(Service& defaultService) : m_default(defaultService) {}
    CInstalledService(const CInstalledService&) = delete;
    CInstalledService& operator=(const CInstalledService&) = delete;

    // The installed object, or the default.
    [[nodiscard]] Service& Get() const
    {
        Service* p = m_pInstalled.load(std::memory_order_acquire);
        return p ? *p : m_default;
    }
    // Null puts the default back. The object must outlive its use.
    void Install(Service* pService) { m_pInstalled.store(pService, std::memory_order_release); }
    // The installed object, or null while the default answers.
    [[nodiscard]] Service* Installed() const
    {
        return m_pInstalled.load(std::memory_order_acquire);
    }

private:
    Service& m_default;
    std::atomic<Service*> m_pInstalled{nullptr};
};

// Tests: installs the object for the scope's life and puts back what was installed before.
template <typename Service>
class CScopedInstall
{
public:
    CScopedInstall(CInstalledService<Service>& seam, Service& service)
        : m_seam(seam), m_pPrevious(seam.Installed())
    {
        m_seam.Install(&service);
    }
    ~CScopedInstall() { m_seam.Install(m_pPrevious); }
    CScopedInstall(const CScopedInstall&) = delete;
    CScopedInstall& operator=(const CScopedInstall&) = delete;

private:
    CInstalledService<Service>& m_seam;
    Service* const m_pPrevious;
};
