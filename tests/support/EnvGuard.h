#pragma once
// Sets or clears environment variables for one test and puts the old values back afterwards.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdlib>
#include <optional>

class EnvGuard
{
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
        {
            if (it->second)
                setenv(it->first.constData(), it->second->constData(), 1);
            else
                unsetenv(it->first.constData());
        }
    }

    // Sets the variable, or clears it when value is nothing.
    void Set(const char* name, const std::optional<QString>& value)
    {
        const char* old = getenv(name);
        m_saved.append({QByteArray(name), old ? std::optional<QByteArray>(old) : std::nullopt});
        if (value)
            setenv(name, value->toUtf8().constData(), 1);
        else
            unsetenv(name);
    }

    // Sets the variable to these bytes as they are, UTF-8 or not.
    void SetBytes(const char* name, const QByteArray& value)
    {
        const char* old = getenv(name);
        m_saved.append({QByteArray(name), old ? std::optional<QByteArray>(old) : std::nullopt});
        setenv(name, value.constData(), 1);
    }

private:
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};
