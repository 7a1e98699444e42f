#include "tovra_cloud_home.h"

#include "tovra_backend.h"

TovraCloudHome::TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent)
    : QWidget(parent), _backend(backend), _inputs(std::move(inputs))
{
    setObjectName(u"tovra-cloud-home"_s);
    if (_backend.currentSession())
        _userId = _backend.currentSession()->userId();
}

TovraCloudHome::~TovraCloudHome() = default;

void TovraCloudHome::setInputs(TovraHomeInputs inputs)
{
    _inputs = std::move(inputs);
}
