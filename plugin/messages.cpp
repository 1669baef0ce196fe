// The message tables, ids 0 to 11 laid out alike in every language. The
// bytes are those of each language's code page (1252, 932, 949, 936); the
// comments give the texts.
#include "plugin/messages.h"

#include <cstdio>
#include <cstring>

const char kPluginVersionText[] = "17.0";

namespace {

const char* const kMessages[kLanguageCount][kMessageCount] = {
    // English, code page 1252
    {
        "",
        "Setting Up Plug-in Window.",
        "Downloading panel.\n%.2f%% of %d bytes.",
        "The connection with the server has been broken.",
        "Vistrel Plug-in unknown error.",
        "Failed loading Vistrel Run-Time Engine version %s.",
        "Failed loading functions from Vistrel Run Time Engine.",
        "Failed initializing Vistrel Plug-in Client.",
        "The installed Vistrel Run-Time Engine %s does not support this plug-in.\nYou need to have Vistrel Run-Time Engine version %s installed on your machine.",
        "The installed Vistrel Run-Time Engine %s does not support this plug-in.\nYou need to have Vistrel Plug-in version %s installed on your machine.",
        "The installed Vistrel Run-Time Engine does not support this plug-in.\nYou need to have Vistrel Run-Time Engine version %s installed on your machine.",
        "Error: Could not find GXFPPYWNAME parameter in the OBJECT/EMBED tag.",
    },
    // French, code page 1252
    {
        "",
        // Installation de la fenêtre du Plug-in.
        "Installation de la fen\xeatre du Plug-in.",
        // Téléchargement de la face-avant.\n%.2f%% de %d octets.
        "T\xe9l\xe9" "chargement de la face-avant.\n%.2f%% de %d octets.",
        // La connexion avec le serveur a été interrompue.
        "La connexion avec le serveur a \xe9t\xe9 interrompue.",
        "Erreur inconnue au niveau du Plug-in Vistrel.",
        // Échec lors du chargement du moteur d'exécution Vistrel version %s.
        "\xc9" "chec lors du chargement du moteur d'ex\xe9" "cution Vistrel version %s.",
        // Échec lors du chargement des fonctions du moteur d'exécution Vistrel.
        "\xc9" "chec lors du chargement des fonctions du moteur d'ex\xe9" "cution Vistrel.",
        // Échec lors de l'initialisation du Plug-in client Vistrel.
        "\xc9" "chec lors de l'initialisation du Plug-in client Vistrel.",
        // Le moteur d'exécution de Vistrel %s installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du moteur d'exécution de Vistrel sur votre machine.
        "Le moteur d'ex\xe9" "cution de Vistrel %s install\xe9 ne supporte pas ce plug-in.\nVous devez avoir la version %s du moteur d'ex\xe9" "cution de Vistrel sur votre machine.",
        // Le moteur d'exécution de Vistrel %s installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du plug-in de Vistrel sur votre machine.
        "Le moteur d'ex\xe9" "cution de Vistrel %s install\xe9 ne supporte pas ce plug-in.\nVous devez avoir la version %s du plug-in de Vistrel sur votre machine.",
        // Le moteur d'exécution de Vistrel installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du moteur d'exécution de Vistrel sur votre machine.
        "Le moteur d'ex\xe9" "cution de Vistrel install\xe9 ne supporte pas ce plug-in.\nVous devez avoir la version %s du moteur d'ex\xe9" "cution de Vistrel sur votre machine.",
        // Erreur : impossible de trouver le paramètre GXFPPYWNAME dans le tag OBJECT/EMBED.
        "Erreur : impossible de trouver le param\xe8tre GXFPPYWNAME dans le tag OBJECT/EMBED.",
    },
    // German, code page 1252
    {
        "",
        "Plug-in Fenster installieren.",
        "Panel herunterladen.\n%.2f%% von %d Bytes.",
        "Die Verbindung mit dem Server wurde unterbrochen.",
        "Unbekannter Fehler in Vistrel Plug-in.",
        "Vistrel Runtime-Engine Version %s konnte nicht geladen werden.",
        "Funktionen aus der Vistrel Runtime-Engine konnten nicht geladen werden.",
        "Vistrel Plug-in-Client konnte nicht initialisiert werden.",
        // Die installierte Vistrel-Runtime-Engine %s unterstützt dieses Plug-In nicht.\nAuf dem Computer muss die Vistrel-Runtime-Engine der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine %s unterst\xfctzt dieses Plug-In nicht.\nAuf dem Computer muss die Vistrel-Runtime-Engine der Version %s installiert sein.",
        // Die installierte Vistrel-Runtime-Engine %s unterstützt dieses Plug-In nicht.\nAuf dem Computer muss das Vistrel Plug-In der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine %s unterst\xfctzt dieses Plug-In nicht.\nAuf dem Computer muss das Vistrel Plug-In der Version %s installiert sein.",
        // Die installierte Vistrel-Runtime-Engine unterstützt dieses Plug-In nicht.\nAuf dem Computer muss die Vistrel-Runtime-Engine der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine unterst\xfctzt dieses Plug-In nicht.\nAuf dem Computer muss die Vistrel-Runtime-Engine der Version %s installiert sein.",
        "Fehler: Der GXFPPYWNAME-Parameter konnte im OBJECT/EMBED-Tag nicht gefunden werden.",
    },
    // Japanese, code page 932
    {
        "",
        // プラグインウィンドウをセットアップしています。
        "\x83v\x83\x89\x83O\x83" "C\x83\x93\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xf0\x83Z\x83" "b\x83g\x83" "A\x83" "b\x83v\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B",
        // パネルをダウンロードしています。\n%.2f%% of %d バイト。
        "\x83p\x83l\x83\x8b\x82\xf0\x83_\x83" "E\x83\x93\x83\x8d\x81[\x83h\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B\n%.2f%% of %d \x83o\x83" "C\x83g\x81" "B",
        // サーバとの接続が解除されました。
        "\x83T\x81[\x83o\x82\xc6\x82\xcc\x90\xda\x91\xb1\x82\xaa\x89\xf0\x8f\x9c\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81" "B",
        // Vistrelプラグインの不明なエラー。
        "Vistrel\x83v\x83\x89\x83O\x83" "C\x83\x93\x82\xcc\x95s\x96\xbe\x82\xc8\x83G\x83\x89\x81[\x81" "B",
        // Vistrel Run Time Engine バージョン %sのロードに失敗しました。
        "Vistrel Run Time Engine \x83o\x81[\x83W\x83\x87\x83\x93 %s\x82\xcc\x83\x8d\x81[\x83h\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B",
        // Vistrel Run Time Engineから機能をロードするのに失敗しました。
        "Vistrel Run Time Engine\x82\xa9\x82\xe7\x8b@\x94\\\x82\xf0\x83\x8d\x81[\x83h\x82\xb7\x82\xe9\x82\xcc\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B",
        // プラグインクライアントの初期化に失敗しました。
        "\x83v\x83\x89\x83O\x83" "C\x83\x93\x83N\x83\x89\x83" "C\x83" "A\x83\x93\x83g\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B",
        // インストールされたVistrelランタイムエンジン%sはこのプラグインをサポートしません。\nVistrelランタイムエンジン%sが使用されるコンピュータにインストールされている必要があります。
        "\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xbdVistrel\x83\x89\x83\x93\x83^\x83" "C\x83\x80\x83G\x83\x93\x83W\x83\x93%s\x82\xcd\x82\xb1\x82\xcc\x83v\x83\x89\x83O\x83" "C\x83\x93\x82\xf0\x83T\x83|\x81[\x83g\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B\nVistrel\x83\x89\x83\x93\x83^\x83" "C\x83\x80\x83G\x83\x93\x83W\x83\x93%s\x82\xaa\x8eg\x97p\x82\xb3\x82\xea\x82\xe9\x83R\x83\x93\x83s\x83\x85\x81[\x83^\x82\xc9\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B",
        // インストールされたVistrelランタイムエンジン%sはこのプラグインをサポートしません。\nVistrelプラグインバージョン%sが使用されるコンピュータにインストールされている必要があります。
        "\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xbdVistrel\x83\x89\x83\x93\x83^\x83" "C\x83\x80\x83G\x83\x93\x83W\x83\x93%s\x82\xcd\x82\xb1\x82\xcc\x83v\x83\x89\x83O\x83" "C\x83\x93\x82\xf0\x83T\x83|\x81[\x83g\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B\nVistrel\x83v\x83\x89\x83O\x83" "C\x83\x93\x83o\x81[\x83W\x83\x87\x83\x93%s\x82\xaa\x8eg\x97p\x82\xb3\x82\xea\x82\xe9\x83R\x83\x93\x83s\x83\x85\x81[\x83^\x82\xc9\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B",
        // インストールされたVistrelランタイムエンジンはこのプラグインをサポートしません。\n使用されるコンピュータにVistrelランタイムエンジン%sがインストールされている必要があります。
        "\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xbdVistrel\x83\x89\x83\x93\x83^\x83" "C\x83\x80\x83G\x83\x93\x83W\x83\x93\x82\xcd\x82\xb1\x82\xcc\x83v\x83\x89\x83O\x83" "C\x83\x93\x82\xf0\x83T\x83|\x81[\x83g\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B\n\x8eg\x97p\x82\xb3\x82\xea\x82\xe9\x83R\x83\x93\x83s\x83\x85\x81[\x83^\x82\xc9Vistrel\x83\x89\x83\x93\x83^\x83" "C\x83\x80\x83G\x83\x93\x83W\x83\x93%s\x82\xaa\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8b\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x95K\x97v\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81" "B",
        // エラー: OBJECT/EMBED タグに、GXFPPYWNAME パラメータを見つけることができませんでした。
        "\x83G\x83\x89\x81[: OBJECT/EMBED \x83^\x83O\x82\xc9\x81" "AGXFPPYWNAME \x83p\x83\x89\x83\x81\x81[\x83^\x82\xf0\x8c\xa9\x82\xc2\x82\xaf\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B",
    },
    // Korean, code page 949
    {
        "",
        // 플러그인 윈도우 설정
        "\xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce \xc0\xa9\xb5\xb5\xbf\xec \xbc\xb3\xc1\xa4",
        // 패널 다운로딩.\n%.2f%% 완료 (총 %d 바이트).
        "\xc6\xd0\xb3\xce \xb4\xd9\xbf\xee\xb7\xce\xb5\xf9.\n%.2f%% \xbf\xcf\xb7\xe1 (\xc3\xd1 %d \xb9\xd9\xc0\xcc\xc6\xae).",
        // 서버와의 연결이 깨졌습니다.
        "\xbc\xad\xb9\xf6\xbf\xcd\xc0\xc7 \xbf\xac\xb0\xe1\xc0\xcc \xb1\xfa\xc1\xb3\xbd\xc0\xb4\xcf\xb4\xd9.",
        // Vistrel 플러그인 알 수 없는 에러.
        "Vistrel \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce \xbe\xcb \xbc\xf6 \xbe\xf8\xb4\xc2 \xbf\xa1\xb7\xaf.",
        // Vistrel 런타임 엔진 버전 %s의 로딩 실패.
        "Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8 \xb9\xf6\xc0\xfc %s\xc0\xc7 \xb7\xce\xb5\xf9 \xbd\xc7\xc6\xd0.",
        // Vistrel 런타임 엔진으로부터 함수 로딩 실패.
        "Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8\xc0\xb8\xb7\xce\xba\xce\xc5\xcd \xc7\xd4\xbc\xf6 \xb7\xce\xb5\xf9 \xbd\xc7\xc6\xd0.",
        // Vistrel 플러그인 클라이언트 초기화 실패.
        "Vistrel \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce \xc5\xac\xb6\xf3\xc0\xcc\xbe\xf0\xc6\xae \xc3\xca\xb1\xe2\xc8\xad \xbd\xc7\xc6\xd0.",
        // 설치된 Vistrel 런타임 엔진 %s이 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 런타임 엔진 버전 %s의 설치가 필요합니다.
        "\xbc\xb3\xc4\xa1\xb5\xc8 Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8 %s\xc0\xcc \xc0\xcc \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce\xc0\xbb \xc1\xf6\xbf\xf8\xc7\xcf\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.\n\xc4\xc4\xc7\xbb\xc5\xcd\xbf\xa1 Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8 \xb9\xf6\xc0\xfc %s\xc0\xc7 \xbc\xb3\xc4\xa1\xb0\xa1 \xc7\xca\xbf\xe4\xc7\xd5\xb4\xcf\xb4\xd9.",
        // 설치된 Vistrel 런타임 엔진 %s이 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 플러그인 버전 %s의 설치가 필요합니다.
        "\xbc\xb3\xc4\xa1\xb5\xc8 Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8 %s\xc0\xcc \xc0\xcc \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce\xc0\xbb \xc1\xf6\xbf\xf8\xc7\xcf\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.\n\xc4\xc4\xc7\xbb\xc5\xcd\xbf\xa1 Vistrel \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce \xb9\xf6\xc0\xfc %s\xc0\xc7 \xbc\xb3\xc4\xa1\xb0\xa1 \xc7\xca\xbf\xe4\xc7\xd5\xb4\xcf\xb4\xd9.",
        // 설치된 Vistrel 런타임 엔진은 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 런타임 엔진 버전 %s의 설치가 필요합니다.
        "\xbc\xb3\xc4\xa1\xb5\xc8 Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8\xc0\xba \xc0\xcc \xc7\xc3\xb7\xaf\xb1\xd7\xc0\xce\xc0\xbb \xc1\xf6\xbf\xf8\xc7\xcf\xc1\xf6 \xbe\xca\xbd\xc0\xb4\xcf\xb4\xd9.\n\xc4\xc4\xc7\xbb\xc5\xcd\xbf\xa1 Vistrel \xb7\xb1\xc5\xb8\xc0\xd3 \xbf\xa3\xc1\xf8 \xb9\xf6\xc0\xfc %s\xc0\xc7 \xbc\xb3\xc4\xa1\xb0\xa1 \xc7\xca\xbf\xe4\xc7\xd5\xb4\xcf\xb4\xd9.",
        // 에러: OBJECT/EMBED 태그에서 GXFPPYWNAME 파라미터를 찾을 수 없습니다.
        "\xbf\xa1\xb7\xaf: OBJECT/EMBED \xc5\xc2\xb1\xd7\xbf\xa1\xbc\xad GXFPPYWNAME \xc6\xc4\xb6\xf3\xb9\xcc\xc5\xcd\xb8\xa6 \xc3\xa3\xc0\xbb \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.",
    },
    // Simplified Chinese, code page 936
    {
        "",
        // 正在设置插件窗口。
        "\xd5\xfd\xd4\xda\xc9\xe8\xd6\xc3\xb2\xe5\xbc\xfe\xb4\xb0\xbf\xda\xa1\xa3",
        // 正在下载前面板。\n%.2f%%字节（总共%d字节）
        "\xd5\xfd\xd4\xda\xcf\xc2\xd4\xd8\xc7\xb0\xc3\xe6\xb0\xe5\xa1\xa3\n%.2f%%\xd7\xd6\xbd\xda\xa3\xa8\xd7\xdc\xb9\xb2%d\xd7\xd6\xbd\xda\xa3\xa9",
        // 与服务器连接已被断开。
        "\xd3\xeb\xb7\xfe\xce\xf1\xc6\xf7\xc1\xac\xbd\xd3\xd2\xd1\xb1\xbb\xb6\xcf\xbf\xaa\xa1\xa3",
        // Vistrel插件出现未知错误。
        "Vistrel\xb2\xe5\xbc\xfe\xb3\xf6\xcf\xd6\xce\xb4\xd6\xaa\xb4\xed\xce\xf3\xa1\xa3",
        // 加载Vistrel运行引擎%s版失败。
        "\xbc\xd3\xd4\xd8Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6%s\xb0\xe6\xca\xa7\xb0\xdc\xa1\xa3",
        // 从Vistrel运行引擎加载函数失败。
        "\xb4\xd3Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6\xbc\xd3\xd4\xd8\xba\xaf\xca\xfd\xca\xa7\xb0\xdc\xa1\xa3",
        // 初始化Vistrel插件客户端失败。
        "\xb3\xf5\xca\xbc\xbb\xafVistrel\xb2\xe5\xbc\xfe\xbf\xcd\xbb\xa7\xb6\xcb\xca\xa7\xb0\xdc\xa1\xa3",
        // 已安装的Vistrel运行引擎%s不支持该插件。\n必须在计算机中安装Vistrel运行引擎%s版。
        "\xd2\xd1\xb0\xb2\xd7\xb0\xb5\xc4Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6%s\xb2\xbb\xd6\xa7\xb3\xd6\xb8\xc3\xb2\xe5\xbc\xfe\xa1\xa3\n\xb1\xd8\xd0\xeb\xd4\xda\xbc\xc6\xcb\xe3\xbb\xfa\xd6\xd0\xb0\xb2\xd7\xb0Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6%s\xb0\xe6\xa1\xa3",
        // 已安装的Vistrel运行引擎%s不支持该插件。\n必须在计算机中安装Vistrel插件%s版。
        "\xd2\xd1\xb0\xb2\xd7\xb0\xb5\xc4Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6%s\xb2\xbb\xd6\xa7\xb3\xd6\xb8\xc3\xb2\xe5\xbc\xfe\xa1\xa3\n\xb1\xd8\xd0\xeb\xd4\xda\xbc\xc6\xcb\xe3\xbb\xfa\xd6\xd0\xb0\xb2\xd7\xb0Vistrel\xb2\xe5\xbc\xfe%s\xb0\xe6\xa1\xa3",
        // 已安装的Vistrel运行引擎不支持该插件。\n必须在计算机中安装Vistrel运行引擎%s版。
        "\xd2\xd1\xb0\xb2\xd7\xb0\xb5\xc4Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6\xb2\xbb\xd6\xa7\xb3\xd6\xb8\xc3\xb2\xe5\xbc\xfe\xa1\xa3\n\xb1\xd8\xd0\xeb\xd4\xda\xbc\xc6\xcb\xe3\xbb\xfa\xd6\xd0\xb0\xb2\xd7\xb0Vistrel\xd4\xcb\xd0\xd0\xd2\xfd\xc7\xe6%s\xb0\xe6\xa1\xa3",
        // 错误: 无法在OBJECT/EMBED标签中找到GXFPPYWNAME参数。
        "\xb4\xed\xce\xf3: \xce\xde\xb7\xa8\xd4\xdaOBJECT/EMBED\xb1\xea\xc7\xa9\xd6\xd0\xd5\xd2\xb5\xbdGXFPPYWNAME\xb2\xce\xca\xfd\xa1\xa3",
    },
};

const UINT kCodePages[kLanguageCount] = {1252, 1252, 1252, 932, 949, 936};

// A BCD digit of a version word.
unsigned Digit(uint32_t version, int shift) { return (version >> shift) & 0xF; }

}  // namespace

int GetUserLanguageIndex() {
  LCID lcid = GetUserDefaultLCID();
  switch (PRIMARYLANGID(LANGIDFROMLCID(lcid))) {
    case 0x0C:
      return 1;
    case 0x07:
      return 2;
    case 0x11:
      return 3;
    case 0x12:
      return 4;
    case 0x04:
      return SUBLANGID(LANGIDFROMLCID(lcid)) == 2 ? 5 : 0;
    default:
      return 0;
  }
}

UINT LanguageCodePage(int language) { return language >= 0 && language < kLanguageCount ? kCodePages[language] : 1252; }

const char* GetLocalizedMessage(int id) {
  if (id < 0 || id >= kMessageCount) return "";
  return kMessages[GetUserLanguageIndex()][id];
}

void FormatVersionText(uint32_t version, char* out, size_t size) {
  char text[32];
  size_t n = 0;
  auto put = [&](char c) { text[n++] = c; };
  if (Digit(version, 28)) put(static_cast<char>('0' + Digit(version, 28)));
  put(static_cast<char>('0' + Digit(version, 24)));
  put('.');
  put(static_cast<char>('0' + Digit(version, 20)));
  if (Digit(version, 16)) {
    put('.');
    put(static_cast<char>('0' + Digit(version, 16)));
  }
  unsigned stage = (version >> 8) & 0xFF;
  const char letter = stage == 2 ? 'd' : stage == 4 ? 'a' : stage == 6 ? 'b' : '\0';
  if (letter) {
    put(letter);
    unsigned upper = Digit(version, 4), lower = Digit(version, 0);
    if (upper) put(static_cast<char>('0' + upper));
    if (upper || lower) put(static_cast<char>('0' + lower));
  }
  text[n] = '\0';
  std::snprintf(out, size, "%s", text);
}

void FormatStatusMessage(int id, uint32_t engineVersion, uint32_t requiredVersion, char* out, size_t size) {
  char engine[32], required[32];
  FormatVersionText(engineVersion, engine, sizeof engine);
  FormatVersionText(requiredVersion, required, sizeof required);
  // The tables' own placeholders, filled with version texts only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  switch (id) {
    case 5:
      std::snprintf(out, size, GetLocalizedMessage(5), kPluginVersionText);
      break;
    case 8:
      if (engineVersion != 0)
        std::snprintf(out, size, GetLocalizedMessage(8), engine, kPluginVersionText);
      else
        std::snprintf(out, size, GetLocalizedMessage(10), kPluginVersionText);
      break;
    case 9:
      std::snprintf(out, size, GetLocalizedMessage(9), engine, required);
      break;
    default:
      std::snprintf(out, size, "%s", GetLocalizedMessage(id));
      break;
  }
#pragma GCC diagnostic pop
}
