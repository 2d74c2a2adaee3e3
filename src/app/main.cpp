#include "app/SeldruneApp.h"

int main(int argc, char** argv) {
    tarvik::CSeldruneApp app(argc, argv);
    return app.InitInstance();
}
