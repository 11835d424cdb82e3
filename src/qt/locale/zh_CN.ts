<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>GUIUtil::HelpMessageBox</name>
    <message>
        <source>Pelmora-Qt</source>
        <translation>Pelmora-Qt</translation>
    </message>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>用法：</translation>
    </message>
    <message>
        <source>command-line options</source>
        <translation>命令行选项</translation>
    </message>
    <message>
        <source>UI options</source>
        <translation>界面选项</translation>
    </message>
    <message>
        <source>Set language, for example "de_DE" (default: system locale)</source>
        <translation>设置语言，例如 "de_DE"（默认：系统区域设置）</translation>
    </message>
    <message>
        <source>Start minimized</source>
        <translation>启动时最小化</translation>
    </message>
    <message>
        <source>Show splash screen on startup (default: 1)</source>
        <translation>启动时显示启动画面（默认：1）</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>&amp;Main</source>
        <translation>主要(&amp;M)</translation>
    </message>
    <message>
        <source>Optional transaction fee per kB that helps make sure your transactions are processed quickly. Most transactions are 1 kB. Fee 0.01 recommended.</source>
        <translation>可选的每 kB 交易费，有助于确保您的交易被快速处理。大多数交易为 1 kB。建议费用为 0.01。</translation>
    </message>
    <message>
        <source>Pay transaction &amp;fee</source>
        <translation>支付交易费(&amp;F)</translation>
    </message>
    <message>
        <source>Reserved amount does not participate in staking and is therefore spendable at any time.</source>
        <translation>保留金额不参与权益挖矿，因此可随时花费。</translation>
    </message>
    <message>
        <source>Reserve</source>
        <translation>保留</translation>
    </message>
    <message>
        <source>Automatically start Pelmora after logging in to the system.</source>
        <translation>登录系统后自动启动 Pelmora。</translation>
    </message>
    <message>
        <source>&amp;Start Pelmora on system login</source>
        <translation>系统登录时启动 Pelmora(&amp;S)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;This setting determines the amount of individual masternodes that an input will be anonymized through. More rounds of anonymization gives a higher degree of privacy, but also costs more in fees.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;此设置决定一笔输入将经过多少个不同的主节点进行匿名化。匿名化轮数越多，隐私程度越高，但费用也越多。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Veilmix rounds to use</source>
        <translation>使用的 Veilmix 轮数</translation>
    </message>
    <message>
        <source>This amount acts as a threshold to turn off Veilmix once it's reached.</source>
        <translation>达到此金额后将关闭 Veilmix。</translation>
    </message>
    <message>
        <source>Amount of Pelmora to keep anonymized</source>
        <translation>保持匿名的 Pelmora 数量</translation>
    </message>
    <message>
        <source>&amp;Network</source>
        <translation>网络(&amp;N)</translation>
    </message>
    <message>
        <source>Automatically open the Pelmora client port on the router. This only works when your router supports UPnP and it is enabled.</source>
        <translation>自动在路由器上打开 Pelmora 客户端端口。仅当您的路由器支持并启用了 UPnP 时有效。</translation>
    </message>
    <message>
        <source>Map port using &amp;UPnP</source>
        <translation>使用 UPnP 映射端口(&amp;U)</translation>
    </message>
    <message>
        <source>Connect to the Pelmora network through a SOCKS5 proxy (e.g. when connecting through Tor).</source>
        <translation>通过 SOCKS5 代理连接 Pelmora 网络（例如通过 Tor 连接时）。</translation>
    </message>
    <message>
        <source>&amp;Connect through SOCKS5 proxy:</source>
        <translation>通过 SOCKS5 代理连接(&amp;C)：</translation>
    </message>
    <message>
        <source>Proxy &amp;IP:</source>
        <translation>代理 IP(&amp;I)：</translation>
    </message>
    <message>
        <source>IP address of the proxy (e.g. 127.0.0.1)</source>
        <translation>代理的 IP 地址（例如 127.0.0.1）</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>端口(&amp;P)：</translation>
    </message>
    <message>
        <source>Port of the proxy (e.g. 9050)</source>
        <translation>代理的端口（例如 9050）</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>Show only a tray icon after minimizing the window.</source>
        <translation>最小化窗口后仅显示托盘图标。</translation>
    </message>
    <message>
        <source>&amp;Minimize to the tray instead of the taskbar</source>
        <translation>最小化到托盘而不是任务栏(&amp;M)</translation>
    </message>
    <message>
        <source>Minimize instead of exit the application when the window is closed. When this option is enabled, the application will be closed only after selecting Quit in the menu.</source>
        <translation>关闭窗口时最小化而不是退出程序。启用此选项后，只有在菜单中选择退出才会关闭程序。</translation>
    </message>
    <message>
        <source>M&amp;inimize on close</source>
        <translation>关闭时最小化(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Display</source>
        <translation>显示(&amp;D)</translation>
    </message>
    <message>
        <source>User Interface &amp;language:</source>
        <translation>用户界面语言(&amp;L)：</translation>
    </message>
    <message>
        <source>The user interface language can be set here. This setting will take effect after restarting Pelmora.</source>
        <translation>可以在这里设置用户界面语言。此设置将在重新启动 Pelmora 后生效。</translation>
    </message>
    <message>
        <source>&amp;Unit to show amounts in:</source>
        <translation>金额显示单位(&amp;U)：</translation>
    </message>
    <message>
        <source>Choose the default subdivision unit to show in the interface and when sending coins.</source>
        <translation>选择界面中和发送货币时默认显示的细分单位。</translation>
    </message>
    <message>
        <source>Whether to show coin control features or not.</source>
        <translation>是否显示钱币控制功能。</translation>
    </message>
    <message>
        <source>Display coin &amp;control features (experts only!)</source>
        <translation>显示钱币控制功能（仅限专家！）(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>确定(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>应用(&amp;A)</translation>
    </message>
    <message>
        <source>default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>This setting will take effect after restarting Pelmora.</source>
        <translation>此设置将在重新启动 Pelmora 后生效。</translation>
    </message>
    <message>
        <source>The supplied proxy address is invalid.</source>
        <translation>提供的代理地址无效。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>N/A</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 d</source>
        <translation>%1 天</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 小时</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 分</translation>
    </message>
    <message>
        <source>NETWORK</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>UNKNOWN</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>金额</translation>
    </message>
</context>
</TS>