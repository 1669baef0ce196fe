// The message tables, ids 0 to 11 laid out alike in every language. The
// bytes are those of each language's code page (1252, 932, 949, 936), as
// octal escapes; the comments give the texts.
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
        "The installed Vistrel Run-Time Engine %s does not support this plug-in.\nYou need to have Vistrel Run-Time "
        "Engine version %s installed on your machine.",
        "The installed Vistrel Run-Time Engine %s does not support this plug-in.\nYou need to have Vistrel Plug-in "
        "version %s installed on your machine.",
        "The installed Vistrel Run-Time Engine does not support this plug-in.\nYou need to have Vistrel Run-Time "
        "Engine version %s installed on your machine.",
        "Error: Could not find GXFPPYWNAME parameter in the OBJECT/EMBED tag.",
    },
    // French, code page 1252
    {
        "",
        // Installation de la fenêtre du Plug-in.
        "Installation de la fen\352tre du Plug-in.",
        // Téléchargement de la face-avant.\n%.2f%% de %d octets.
        "T\351l\351chargement de la face-avant.\n%.2f%% de %d octets.",
        // La connexion avec le serveur a été interrompue.
        "La connexion avec le serveur a \351t\351 interrompue.",
        "Erreur inconnue au niveau du Plug-in Vistrel.",
        // Échec lors du chargement du moteur d'exécution Vistrel version %s.
        "\311chec lors du chargement du moteur d'ex\351cution Vistrel version %s.",
        // Échec lors du chargement des fonctions du moteur d'exécution Vistrel.
        "\311chec lors du chargement des fonctions du moteur d'ex\351cution Vistrel.",
        // Échec lors de l'initialisation du Plug-in client Vistrel.
        "\311chec lors de l'initialisation du Plug-in client Vistrel.",
        // Le moteur d'exécution de Vistrel %s installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du
        // moteur d'exécution de Vistrel sur votre machine.
        "Le moteur d'ex\351cution de Vistrel %s install\351 ne supporte pas ce plug-in.\nVous devez avoir la version "
        "%s du moteur d'ex\351cution de Vistrel sur votre machine.",
        // Le moteur d'exécution de Vistrel %s installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du
        // plug-in de Vistrel sur votre machine.
        "Le moteur d'ex\351cution de Vistrel %s install\351 ne supporte pas ce plug-in.\nVous devez avoir la version "
        "%s du plug-in de Vistrel sur votre machine.",
        // Le moteur d'exécution de Vistrel installé ne supporte pas ce plug-in.\nVous devez avoir la version %s du
        // moteur d'exécution de Vistrel sur votre machine.
        "Le moteur d'ex\351cution de Vistrel install\351 ne supporte pas ce plug-in.\nVous devez avoir la version %s "
        "du moteur d'ex\351cution de Vistrel sur votre machine.",
        // Erreur : impossible de trouver le paramètre GXFPPYWNAME dans le tag OBJECT/EMBED.
        "Erreur : impossible de trouver le param\350tre GXFPPYWNAME dans le tag OBJECT/EMBED.",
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
        // Die installierte Vistrel-Runtime-Engine %s unterstützt dieses Plug-In nicht.\nAuf dem Computer muss die
        // Vistrel-Runtime-Engine der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine %s unterst\374tzt dieses Plug-In nicht.\nAuf dem Computer muss die "
        "Vistrel-Runtime-Engine der Version %s installiert sein.",
        // Die installierte Vistrel-Runtime-Engine %s unterstützt dieses Plug-In nicht.\nAuf dem Computer muss das
        // Vistrel Plug-In der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine %s unterst\374tzt dieses Plug-In nicht.\nAuf dem Computer muss das "
        "Vistrel Plug-In der Version %s installiert sein.",
        // Die installierte Vistrel-Runtime-Engine unterstützt dieses Plug-In nicht.\nAuf dem Computer muss die
        // Vistrel-Runtime-Engine der Version %s installiert sein.
        "Die installierte Vistrel-Runtime-Engine unterst\374tzt dieses Plug-In nicht.\nAuf dem Computer muss die "
        "Vistrel-Runtime-Engine der Version %s installiert sein.",
        "Fehler: Der GXFPPYWNAME-Parameter konnte im OBJECT/EMBED-Tag nicht gefunden werden.",
    },
    // Japanese, code page 932
    {
        "",
        // プラグインウィンドウをセットアップしています。
        "\203v\203\211\203O\203C\203\223\203E\203B\203\223\203h\203E\202\360\203Z\203b\203g\203A\203b\203v\202\265\202"
        "\304\202\242\202\334\202\267\201B",
        // パネルをダウンロードしています。\n%.2f%% of %d バイト。
        "\203p\203l\203\213\202\360\203_\203E\203\223\203\215\201[\203h\202\265\202\304\202\242\202\334\202\267\201B\n%"
        ".2f%% of %d \203o\203C\203g\201B",
        // サーバとの接続が解除されました。
        "\203T\201["
        "\203o\202\306\202\314\220\332\221\261\202\252\211\360\217\234\202\263\202\352\202\334\202\265\202\275\201B",
        // Vistrelプラグインの不明なエラー。
        "Vistrel\203v\203\211\203O\203C\203\223\202\314\225s\226\276\202\310\203G\203\211\201[\201B",
        // Vistrel Run Time Engine バージョン %sのロードに失敗しました。
        "Vistrel Run Time Engine \203o\201[\203W\203\207\203\223 "
        "%s\202\314\203\215\201[\203h\202\311\216\270\224s\202\265\202\334\202\265\202\275\201B",
        // Vistrel Run Time Engineから機能をロードするのに失敗しました。
        "Vistrel Run Time "
        "Engine\202\251\202\347\213@\224\\\202\360\203\215\201["
        "\203h\202\267\202\351\202\314\202\311\216\270\224s\202\265\202\334\202\265\202\275\201B",
        // プラグインクライアントの初期化に失敗しました。
        "\203v\203\211\203O\203C\203\223\203N\203\211\203C\203A\203\223\203g\202\314\217\211\212\372\211\273\202\311"
        "\216\270\224s\202\265\202\334\202\265\202\275\201B",
        // インストールされたVistrelランタイムエンジン%sはこのプラグインをサポートしません。\nVistrelランタイムエンジン%sが使用されるコンピュータにインストールされている必要があります。
        "\203C\203\223\203X\203g\201[\203\213\202\263\202\352\202\275Vistrel\203\211\203\223\203^"
        "\203C\203\200\203G\203\223\203W\203\223%"
        "s\202\315\202\261\202\314\203v\203\211\203O\203C\203\223\202\360\203T\203|\201["
        "\203g\202\265\202\334\202\271\202\361\201B\nVistrel\203\211\203\223\203^"
        "\203C\203\200\203G\203\223\203W\203\223%"
        "s\202\252\216g\227p\202\263\202\352\202\351\203R\203\223\203s\203\205\201[\203^"
        "\202\311\203C\203\223\203X\203g\201["
        "\203\213\202\263\202\352\202\304\202\242\202\351\225K\227v\202\252\202\240\202\350\202\334\202\267\201B",
        // インストールされたVistrelランタイムエンジン%sはこのプラグインをサポートしません。\nVistrelプラグインバージョン%sが使用されるコンピュータにインストールされている必要があります。
        "\203C\203\223\203X\203g\201[\203\213\202\263\202\352\202\275Vistrel\203\211\203\223\203^"
        "\203C\203\200\203G\203\223\203W\203\223%"
        "s\202\315\202\261\202\314\203v\203\211\203O\203C\203\223\202\360\203T\203|\201["
        "\203g\202\265\202\334\202\271\202\361\201B\nVistrel\203v\203\211\203O\203C\203\223\203o\201["
        "\203W\203\207\203\223%s\202\252\216g\227p\202\263\202\352\202\351\203R\203\223\203s\203\205\201[\203^"
        "\202\311\203C\203\223\203X\203g\201["
        "\203\213\202\263\202\352\202\304\202\242\202\351\225K\227v\202\252\202\240\202\350\202\334\202\267\201B",
        // インストールされたVistrelランタイムエンジンはこのプラグインをサポートしません。\n使用されるコンピュータにVistrelランタイムエンジン%sがインストールされている必要があります。
        "\203C\203\223\203X\203g\201[\203\213\202\263\202\352\202\275Vistrel\203\211\203\223\203^"
        "\203C\203\200\203G\203\223\203W\203\223\202\315\202\261\202\314\203v\203\211\203O\203C\203\223\202\360\203T"
        "\203|\201["
        "\203g\202\265\202\334\202\271\202\361\201B\n\216g\227p\202\263\202\352\202\351\203R\203\223\203s\203\205\201["
        "\203^\202\311Vistrel\203\211\203\223\203^\203C\203\200\203G\203\223\203W\203\223%"
        "s\202\252\203C\203\223\203X\203g\201["
        "\203\213\202\263\202\352\202\304\202\242\202\351\225K\227v\202\252\202\240\202\350\202\334\202\267\201B",
        // エラー: OBJECT/EMBED タグに、GXFPPYWNAME パラメータを見つけることができませんでした。
        "\203G\203\211\201[: OBJECT/EMBED \203^\203O\202\311\201AGXFPPYWNAME "
        "\203p\203\211\203\201\201[\203^"
        "\202\360\214\251\202\302\202\257\202\351\202\261\202\306\202\252\202\305\202\253\202\334\202\271\202\361\202"
        "\305\202\265\202\275\201B",
    },
    // Korean, code page 949
    {
        "",
        // 플러그인 윈도우 설정
        "\307\303\267\257\261\327\300\316 \300\251\265\265\277\354 \274\263\301\244",
        // 패널 다운로딩.\n%.2f%% 완료 (총 %d 바이트).
        "\306\320\263\316 \264\331\277\356\267\316\265\371.\n%.2f%% \277\317\267\341 (\303\321 %d "
        "\271\331\300\314\306\256).",
        // 서버와의 연결이 깨졌습니다.
        "\274\255\271\366\277\315\300\307 \277\254\260\341\300\314 \261\372\301\263\275\300\264\317\264\331.",
        // Vistrel 플러그인 알 수 없는 에러.
        "Vistrel \307\303\267\257\261\327\300\316 \276\313 \274\366 \276\370\264\302 \277\241\267\257.",
        // Vistrel 런타임 엔진 버전 %s의 로딩 실패.
        "Vistrel \267\261\305\270\300\323 \277\243\301\370 \271\366\300\374 %s\300\307 \267\316\265\371 "
        "\275\307\306\320.",
        // Vistrel 런타임 엔진으로부터 함수 로딩 실패.
        "Vistrel \267\261\305\270\300\323 \277\243\301\370\300\270\267\316\272\316\305\315 \307\324\274\366 "
        "\267\316\265\371 \275\307\306\320.",
        // Vistrel 플러그인 클라이언트 초기화 실패.
        "Vistrel \307\303\267\257\261\327\300\316 \305\254\266\363\300\314\276\360\306\256 \303\312\261\342\310\255 "
        "\275\307\306\320.",
        // 설치된 Vistrel 런타임 엔진 %s이 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 런타임 엔진 버전 %s의
        // 설치가 필요합니다.
        "\274\263\304\241\265\310 Vistrel \267\261\305\270\300\323 \277\243\301\370 %s\300\314 \300\314 "
        "\307\303\267\257\261\327\300\316\300\273 \301\366\277\370\307\317\301\366 "
        "\276\312\275\300\264\317\264\331.\n\304\304\307\273\305\315\277\241 Vistrel \267\261\305\270\300\323 "
        "\277\243\301\370 \271\366\300\374 %s\300\307 \274\263\304\241\260\241 "
        "\307\312\277\344\307\325\264\317\264\331.",
        // 설치된 Vistrel 런타임 엔진 %s이 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 플러그인 버전 %s의 설치가
        // 필요합니다.
        "\274\263\304\241\265\310 Vistrel \267\261\305\270\300\323 \277\243\301\370 %s\300\314 \300\314 "
        "\307\303\267\257\261\327\300\316\300\273 \301\366\277\370\307\317\301\366 "
        "\276\312\275\300\264\317\264\331.\n\304\304\307\273\305\315\277\241 Vistrel \307\303\267\257\261\327\300\316 "
        "\271\366\300\374 %s\300\307 \274\263\304\241\260\241 \307\312\277\344\307\325\264\317\264\331.",
        // 설치된 Vistrel 런타임 엔진은 이 플러그인을 지원하지 않습니다.\n컴퓨터에 Vistrel 런타임 엔진 버전 %s의 설치가
        // 필요합니다.
        "\274\263\304\241\265\310 Vistrel \267\261\305\270\300\323 \277\243\301\370\300\272 \300\314 "
        "\307\303\267\257\261\327\300\316\300\273 \301\366\277\370\307\317\301\366 "
        "\276\312\275\300\264\317\264\331.\n\304\304\307\273\305\315\277\241 Vistrel \267\261\305\270\300\323 "
        "\277\243\301\370 \271\366\300\374 %s\300\307 \274\263\304\241\260\241 "
        "\307\312\277\344\307\325\264\317\264\331.",
        // 에러: OBJECT/EMBED 태그에서 GXFPPYWNAME 파라미터를 찾을 수 없습니다.
        "\277\241\267\257: OBJECT/EMBED \305\302\261\327\277\241\274\255 GXFPPYWNAME "
        "\306\304\266\363\271\314\305\315\270\246 \303\243\300\273 \274\366 \276\370\275\300\264\317\264\331.",
    },
    // Simplified Chinese, code page 936
    {
        "",
        // 正在设置插件窗口。
        "\325\375\324\332\311\350\326\303\262\345\274\376\264\260\277\332\241\243",
        // 正在下载前面板。\n%.2f%%字节（总共%d字节）
        "\325\375\324\332\317\302\324\330\307\260\303\346\260\345\241\243\n%.2f%%"
        "\327\326\275\332\243\250\327\334\271\262%d\327\326\275\332\243\251",
        // 与服务器连接已被断开。
        "\323\353\267\376\316\361\306\367\301\254\275\323\322\321\261\273\266\317\277\252\241\243",
        // Vistrel插件出现未知错误。
        "Vistrel\262\345\274\376\263\366\317\326\316\264\326\252\264\355\316\363\241\243",
        // 加载Vistrel运行引擎%s版失败。
        "\274\323\324\330Vistrel\324\313\320\320\322\375\307\346%s\260\346\312\247\260\334\241\243",
        // 从Vistrel运行引擎加载函数失败。
        "\264\323Vistrel\324\313\320\320\322\375\307\346\274\323\324\330\272\257\312\375\312\247\260\334\241\243",
        // 初始化Vistrel插件客户端失败。
        "\263\365\312\274\273\257Vistrel\262\345\274\376\277\315\273\247\266\313\312\247\260\334\241\243",
        // 已安装的Vistrel运行引擎%s不支持该插件。\n必须在计算机中安装Vistrel运行引擎%s版。
        "\322\321\260\262\327\260\265\304Vistrel\324\313\320\320\322\375\307\346%"
        "s\262\273\326\247\263\326\270\303\262\345\274\376\241\243\n\261\330\320\353\324\332\274\306\313\343\273\372"
        "\326\320\260\262\327\260Vistrel\324\313\320\320\322\375\307\346%s\260\346\241\243",
        // 已安装的Vistrel运行引擎%s不支持该插件。\n必须在计算机中安装Vistrel插件%s版。
        "\322\321\260\262\327\260\265\304Vistrel\324\313\320\320\322\375\307\346%"
        "s\262\273\326\247\263\326\270\303\262\345\274\376\241\243\n\261\330\320\353\324\332\274\306\313\343\273\372"
        "\326\320\260\262\327\260Vistrel\262\345\274\376%s\260\346\241\243",
        // 已安装的Vistrel运行引擎不支持该插件。\n必须在计算机中安装Vistrel运行引擎%s版。
        "\322\321\260\262\327\260\265\304Vistrel\324\313\320\320\322\375\307\346\262\273\326\247\263\326\270\303\262"
        "\345\274\376\241\243\n\261\330\320\353\324\332\274\306\313\343\273\372\326\320\260\262\327\260Vistrel\324\313"
        "\320\320\322\375\307\346%s\260\346\241\243",
        // 错误: 无法在OBJECT/EMBED标签中找到GXFPPYWNAME参数。
        "\264\355\316\363: "
        "\316\336\267\250\324\332OBJECT/"
        "EMBED\261\352\307\251\326\320\325\322\265\275GXFPPYWNAME\262\316\312\375\241\243",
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
